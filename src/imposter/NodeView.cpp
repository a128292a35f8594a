#include "NodeView.h"

#include "Imposter.h"

using namespace irr;

NodeView::NodeView(const scene::ISceneNode* node, const scene::ICameraSceneNode* camera)
	: Node(node), Camera(camera), HasCorners(false)
{
}

const core::vector3df (&NodeView::getCorners() const)[8]
{
	if (!HasCorners)
		Imposter::getWorldCorners(Node, Corners);
	HasCorners = true;
	return Corners;
}

core::vector3df NodeView::eyeNow(const scene::ICameraSceneNode* camera)
{
	// Its own turn is not needed for its place.
	core::vector3df eye = camera->getPosition();
	if (const scene::ISceneNode* parent = camera->getParent())
		transformationNow(parent).transformVect(eye);
	return eye;
}

core::matrix4 NodeView::transformationNow(const scene::ISceneNode* node)
{
	const scene::ISceneNode* parent = node->getParent();
	if (!parent)
		return node->getAbsoluteTransformation();
	return transformationNow(parent) * node->getRelativeTransformation();
}

void NodeView::placeNow(scene::ISceneNode* node)
{
	scene::ISceneNode* parent = node->getParent();
	if (parent && parent->getParent())
		placeNow(parent);
	node->updateAbsolutePosition();
}

bool NodeView::isFarther(const scene::ISceneNode* node, const scene::ICameraSceneNode* camera, f32 distance)
{
	// A distance that is not a number fails the comparison: near.
	return node->getAbsolutePosition().getDistanceFrom(eyeNow(camera)) > distance;
}

bool NodeView::needsTheScene(const scene::ISceneNode* node)
{
	const scene::ESCENE_NODE_TYPE type = node->getType();
	if (type == scene::ESNT_LIGHT || type == scene::ESNT_SHADOW_VOLUME || type == scene::ESNT_TERRAIN)
		return true;
	for (const scene::ISceneNode* child : node->getChildren())
		if (child->isVisible() && needsTheScene(child))
			return true;
	return false;
}

bool NodeView::isInView() const
{
	// The engine's own box culling, on the box where the node stands:
	// outside when all eight corners lie beyond one plane of the frustum.
	const scene::SViewFrustum& frustum = *Camera->getViewFrustum();
	for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT; ++i)
	{
		u32 beyond = 0;
		for (const core::vector3df& corner : getCorners())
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

	// Nearly always the sphere around the node's own box lies beyond the
	// plane, and eight corners need not be looked at.
	if (Node->getChildren().empty())
	{
		const core::aabbox3df& box = Node->getBoundingBox();
		const core::matrix4& toWorld = Node->getAbsoluteTransformation();
		core::vector3df centre = box.getCenter();
		toWorld.transformVect(centre);
		const core::vector3df scale = toWorld.getScale();
		const f32 radius = 0.5f * box.getExtent().getLength()
				* core::max_(core::abs_(scale.X), core::abs_(scale.Y), core::abs_(scale.Z));
		if ((centre - eye).dotProduct(sight) - radius > nearValue)
			return true;
	}
	for (const core::vector3df& corner : getCorners())
		if (!((corner - eye).dotProduct(sight) > nearValue))
			return false;
	return true;
}

bool NodeView::hasArea() const
{
	// The box's edges from corner 0: along X to corner 4, Y to 1, Z to 2.
	const core::vector3df (&corners)[8] = getCorners();
	const bool edges[3] = { corners[4] != corners[0], corners[1] != corners[0], corners[2] != corners[0] };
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

f32 NodeView::viewDepth(const core::matrix4& view, core::vector3df point)
{
	view.transformVect(point);
	return point.Z;
}

bool NodeView::toScreen(const core::matrix4& viewProjection, const core::dimension2du& screen,
		const core::vector3df& point, core::vector2df& pixel)
{
	f32 clip[4] = { point.X, point.Y, point.Z, 1.f };
	viewProjection.multiplyWith1x4Matrix(clip);
	if (!(clip[3] > 0.f))
		return false;
	pixel.set((clip[0] / clip[3] + 1.f) * 0.5f * f32(screen.Width),
			(1.f - clip[1] / clip[3]) * 0.5f * f32(screen.Height));
	return true;
}
