#include "CentredCapture.h"

using namespace irr;

CentredCapture::CentredCapture(video::IVideoDriver* driver)
	: Driver(driver), RenderTarget(0)
{
	if (Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
		RenderTarget = Driver->addRenderTargetTexture(core::dimension2d<u32>(256, 256),
				"Centred256RTT", video::ECF_UNKNOWN);

	// Corners and texture coordinates as the imposter's: 0 bottom right,
	// 1 top right, 2 top left, 3 bottom left; the material as the imposter's.
	const f32 u[4] = { 1.f, 1.f, 0.f, 0.f };
	const f32 v[4] = { 1.f, 0.f, 0.f, 1.f };
	for (u32 i = 0; i < 4; ++i)
	{
		Vertices[i].Color.set(255, 255, 255, 255);
		Vertices[i].TCoords.set(u[i], v[i]);
	}
	Material.Lighting = false;
	Material.BackfaceCulling = false;
	Material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	Material.setTexture(0, RenderTarget);
}

void CentredCapture::capture(scene::ISceneManager* smgr, scene::ISceneNode* node,
		const core::vector3df& pivotThrough, video::SColor frameClear)
{
	if (!RenderTarget)
		return;
	const scene::ICameraSceneNode* camera = smgr->getActiveCamera();
	scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
	const core::vector3df eye = camera->getAbsolutePosition();

	// The node's box where it stands, its screen rectangle and its corner
	// nearest to the eye.
	core::vector3df corners[8];
	node->getBoundingBox().getEdges(corners);
	core::aabbox3df worldBox;
	core::vector3df nearest;
	core::rect<s32> screenRect;
	for (u32 i = 0; i < 8; ++i)
	{
		node->getAbsoluteTransformation().transformVect(corners[i]);
		const core::position2d<s32> p = collision->getScreenCoordinatesFrom3DPosition(corners[i], 0);
		if (i == 0)
		{
			worldBox.reset(corners[0]);
			nearest = corners[0];
			screenRect = core::rect<s32>(p, p);
		}
		worldBox.addInternalPoint(corners[i]);
		screenRect.addInternalPoint(p);
		if (corners[i].getDistanceFromSQ(eye) < nearest.getDistanceFromSQ(eye))
			nearest = corners[i];
	}

	// Each vertex the foot of the perpendicular from the pivot onto the ray
	// through its corner of the rectangle.
	const core::vector3df pivot = collision->getRayFromScreenCoordinates(
			collision->getScreenCoordinatesFrom3DPosition(pivotThrough, 0), 0).getClosestPoint(nearest);
	const s32 xs[4] = { screenRect.LowerRightCorner.X, screenRect.LowerRightCorner.X,
		screenRect.UpperLeftCorner.X, screenRect.UpperLeftCorner.X };
	const s32 ys[4] = { screenRect.LowerRightCorner.Y, screenRect.UpperLeftCorner.Y,
		screenRect.UpperLeftCorner.Y, screenRect.LowerRightCorner.Y };
	for (u32 i = 0; i < 4; ++i)
		Vertices[i].Pos = collision->getRayFromScreenCoordinates(
				core::position2d<s32>(xs[i], ys[i]), 0).getClosestPoint(pivot);

	const core::vector3df centre = (Vertices[0].Pos + Vertices[1].Pos + Vertices[2].Pos
			+ Vertices[3].Pos) * 0.25f;
	const f32 width = (Vertices[3].Pos - Vertices[0].Pos).getLength();
	const f32 height = (Vertices[1].Pos - Vertices[0].Pos).getLength();
	const f32 nearValue = (centre - eye).getLength();
	const f32 farValue = nearValue + worldBox.getExtent().getLength();

	// From the eye at the quad's centre, through a symmetric frustum whose
	// near plane passes through the centre and is the quad's size.
	core::matrix4 view;
	view.buildCameraLookAtMatrixLH(eye, centre, camera->getUpVector());
	core::matrix4 projection;
	projection.buildProjectionMatrixPerspectiveLH(width, height, nearValue, farValue);
	Driver->setTransform(video::ETS_VIEW, view);
	Driver->setTransform(video::ETS_PROJECTION, projection);
	// Cleared as the manager clears its own target: alpha 0 outside the node.
	Driver->setRenderTarget(RenderTarget, true, true, video::SColor(0, 0, 0, 255));
	node->render();
	Driver->setRenderTarget(0, true, true, frameClear);
}

void CentredCapture::drawQuad()
{
	static const u16 indices[] = { 0, 1, 2, 2, 3, 0 };
	Driver->setMaterial(Material);
	Driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	Driver->drawIndexedTriangleList(Vertices, 4, indices, 2);
}
