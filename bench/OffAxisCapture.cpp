#include "OffAxisCapture.h"

#include <algorithm>

using namespace irr;

OffAxisCapture::OffAxisCapture(video::IVideoDriver* driver)
	: Driver(driver), RenderTarget(0)
{
	if (Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
		RenderTarget = Driver->addRenderTargetTexture(core::dimension2d<u32>(256, 256),
				"OffAxis256RTT", video::ECF_UNKNOWN);
}

void OffAxisCapture::capture(const scene::ICameraSceneNode* camera, scene::ISceneNode* node,
		const core::rect<s32>& screenRect, video::SColor frameClear)
{
	if (!RenderTarget)
		return;
	const core::dimension2d<u32> screen = Driver->getScreenSize();
	Driver->setTransform(video::ETS_VIEW, camera->getViewMatrix());
	Driver->setTransform(video::ETS_PROJECTION,
			cutProjection(camera->getProjectionMatrix(), screenRect, screen));
	// Cleared as the manager clears its own target: alpha 0 outside the node.
	Driver->setRenderTarget(RenderTarget, true, true, video::SColor(0, 0, 0, 255));
	node->render();
	Driver->setRenderTarget(0, true, true, frameClear);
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
