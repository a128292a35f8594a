#include "OffAxisCapture.h"

#include <algorithm>

using namespace irr;

OffAxisCapture::OffAxisCapture(video::IVideoDriver* driver)
	: Driver(driver), RenderTarget(0)
{
	if (Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
		RenderTarget = Driver->addRenderTargetTexture(core::dimension2d<u32>(256, 256),
				"OffAxis256RTT", video::ECF_UNKNOWN);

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

void OffAxisCapture::capture(scene::ISceneManager* smgr, scene::ISceneNode* node,
		const core::rect<s32>& screenRect, const core::vector3df& pivot, video::SColor frameClear)
{
	if (!RenderTarget)
		return;
	const scene::ICameraSceneNode* camera = smgr->getActiveCamera();
	const core::vector3df eye = camera->getAbsolutePosition();
	const core::vector3df forward = (camera->getTarget() - eye).normalize();
	const f32 depth = (pivot - eye).dotProduct(forward);
	const s32 xs[4] = { screenRect.LowerRightCorner.X, screenRect.LowerRightCorner.X,
		screenRect.UpperLeftCorner.X, screenRect.UpperLeftCorner.X };
	const s32 ys[4] = { screenRect.LowerRightCorner.Y, screenRect.UpperLeftCorner.Y,
		screenRect.UpperLeftCorner.Y, screenRect.LowerRightCorner.Y };
	// Each corner where the view ray through the rectangle's corner meets the
	// plane at the pivot's depth.
	for (u32 i = 0; i < 4; ++i)
	{
		const core::line3df ray = smgr->getSceneCollisionManager()->getRayFromScreenCoordinates(
				core::position2d<s32>(xs[i], ys[i]), 0);
		const core::vector3df direction = ray.getVector();
		Vertices[i].Pos = ray.start + direction * ((depth - (ray.start - eye).dotProduct(forward))
				/ direction.dotProduct(forward));
	}

	// Depth limits around the node's box, as the design's capture has them:
	// the render target's depth buffer has 16 bits, too few for the user's
	// near value of 1 at thousands of units.
	core::vector3df corners[8];
	node->getBoundingBox().getEdges(corners);
	f32 nearest = (corners[0] - eye).dotProduct(forward);
	f32 farthest = nearest;
	for (u32 i = 1; i < 8; ++i)
	{
		const f32 d = (corners[i] - eye).dotProduct(forward);
		nearest = core::min_(nearest, d);
		farthest = core::max_(farthest, d);
	}
	core::matrix4 projection;
	projection.buildProjectionMatrixPerspectiveFovLH(camera->getFOV(), camera->getAspectRatio(),
			core::max_(1.f, 0.99f * nearest), 1.01f * farthest);

	const core::dimension2d<u32> screen = Driver->getScreenSize();
	Driver->setTransform(video::ETS_VIEW, camera->getViewMatrix());
	Driver->setTransform(video::ETS_PROJECTION, cutProjection(projection, screenRect, screen));
	// Cleared as the manager clears its own target: alpha 0 outside the node.
	Driver->setRenderTarget(RenderTarget, true, true, video::SColor(0, 0, 0, 255));
	node->render();
	Driver->setRenderTarget(0, true, true, frameClear);
}

void OffAxisCapture::drawQuad()
{
	static const u16 indices[] = { 0, 1, 2, 2, 3, 0 };
	Driver->setMaterial(Material);
	Driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	Driver->drawIndexedTriangleList(Vertices, 4, indices, 2);
}

core::matrix4 cutProjection(const core::matrix4& projection, const core::rect<s32>& screenRect,
		const core::dimension2d<u32>& screen)
{
	// The rectangle in normalised device coordinates, y up; the same mapping
	// as the engine's view rays through screen points.
	const f32 left = 2.f * screenRect.UpperLeftCorner.X / screen.Width - 1.f;
	const f32 right = 2.f * screenRect.LowerRightCorner.X / screen.Width - 1.f;
	const f32 top = 1.f - 2.f * screenRect.UpperLeftCorner.Y / screen.Height;
	const f32 bottom = 1.f - 2.f * screenRect.LowerRightCorner.Y / screen.Height;
	const f32 centreX = 0.5f * (left + right);
	const f32 centreY = 0.5f * (top + bottom);
	const f32 halfWidth = std::max(0.5f * (right - left), 1e-6f);
	const f32 halfHeight = std::max(0.5f * (top - bottom), 1e-6f);

	// The engine multiplies a point as a row vector: clip component c takes
	// elements c, 4 + c, 8 + c and 12 + c, and element 3 + 4 r gives w.
	// x' = (x - centreX w) / halfWidth, likewise y; z and w stay.
	core::matrix4 cut = projection;
	for (u32 r = 0; r < 4; ++r)
	{
		cut[4 * r + 0] = (projection[4 * r + 0] - centreX * projection[4 * r + 3]) / halfWidth;
		cut[4 * r + 1] = (projection[4 * r + 1] - centreY * projection[4 * r + 3]) / halfHeight;
	}
	return cut;
}

core::rect<s32> nodeScreenRect(scene::ISceneManager* smgr, scene::ISceneNode* node)
{
	const core::aabbox3d<f32>& box = node->getBoundingBox();
	core::vector3df corners[8];
	box.getEdges(corners);
	scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
	core::position2d<s32> first = collision->getScreenCoordinatesFrom3DPosition(corners[0], 0);
	core::rect<s32> rect(first, first);
	for (u32 i = 1; i < 8; ++i)
		rect.addInternalPoint(collision->getScreenCoordinatesFrom3DPosition(corners[i], 0));
	return rect;
}
