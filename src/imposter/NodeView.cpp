#include "NodeView.h"

#include "Imposter.h"

using namespace irr;

NodeView::NodeView(const scene::ISceneNode* node, const scene::ICameraSceneNode* camera)
	: Node(node), Camera(camera)
{
	Imposter::getWorldCorners(node, Corners);
}

bool NodeView::isFarther(f32 distance) const
{
	// A distance that is not a number fails the comparison: near.
	return Node->getAbsolutePosition().getDistanceFrom(Camera->getAbsolutePosition()) > distance;
}

bool NodeView::isInView() const
{
	// The engine's own box culling, on the box where the node stands:
	// outside when all eight corners lie beyond one plane of the frustum.
	const scene::SViewFrustum& frustum = *Camera->getViewFrustum();
	for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT; ++i)
	{
		u32 beyond = 0;
		for (const core::vector3df& corner : Corners)
			beyond += frustum.planes[i].classifyPointRelation(corner) == core::ISREL3D_FRONT ? 1 : 0;
		if (beyond == 8)
			return false;
	}
	return true;
}

bool NodeView::canBePictured() const
{
	if (Camera->isOrthogonal())
		return false;
	// Along the camera's line of sight, every corner beyond its near plane: a
	// corner nearer, or behind the eye, has no place on a quad in front of it.
	const core::vector3df eye = Camera->getAbsolutePosition();
	core::vector3df sight = Camera->getTarget() - eye;
	if (sight.getLengthSQ() == 0.f)
		return false;
	sight.normalize();
	const f32 nearValue = Camera->getNearValue();
	for (const core::vector3df& corner : Corners)
		if (!((corner - eye).dotProduct(sight) > nearValue))
			return false;
	return true;
}

bool NodeView::hasArea() const
{
	// The box's edges from corner 0: along X to corner 4, Y to 1, Z to 2.
	const bool edges[3] = { Corners[4] != Corners[0], Corners[1] != Corners[0], Corners[2] != Corners[0] };
	return edges[0] + edges[1] + edges[2] >= 2;
}

bool NodeView::isDrawnByScene(const scene::ISceneNode* node, const scene::ISceneNode* root)
{
	for (; node; node = node->getParent())
	{
		if (!node->isVisible())
			return false;
		if (node == root)
			return true;
	}
	return false;
}
