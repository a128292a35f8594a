#include "ImposterManager.h"

#include "Imposter.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>

using namespace irr;

namespace
{

// Both clears of a capture use it: alpha 0 marks the texels the imposter's
// alpha-reference material leaves out, and frames with a capture show blue.
const video::SColor CaptureClearColor(0, 0, 0, 255);

//! A perspective frustum needs a finite, non-empty cross-section and 0 < near < far.
bool hasUsableViewVolume(const Imposter& imposter)
{
	return core::min_(imposter.ViewWidth, imposter.ViewHeight) > 0.f
			&& imposter.ViewNear > 0.f && imposter.ViewFar > imposter.ViewNear
			&& std::isfinite(imposter.ViewWidth) && std::isfinite(imposter.ViewHeight)
			&& std::isfinite(imposter.ViewFar);
}

//! A box flat along two axes or all three holds a line or a point, which no triangle covers.
bool hasArea(const core::aabbox3df& box)
{
	const core::vector3df extent = box.getExtent();
	return (extent.X > 0.f) + (extent.Y > 0.f) + (extent.Z > 0.f) >= 2;
}

// Mesa's llvmpipe, the renderer the demo is measured on, flushes and waits for
// all queued work before any draw that samples a texture one of its scene slots
// still lists as a colour buffer; a slot lets go only when it is reused, lowest
// idle one first, and ordinary frames reuse only slot 0. So on the OpenGL driver
// the capture starts with all work done, which puts it in slot 0; a heavy capture
// spills into higher slots, so afterwards the window's clear is repeated, in full
// and then on one pixel, each copy taking the next slot while the full one still
// runs, which a fence confirms. Another OpenGL driver only waits, twice a capture.
void settleScenes(video::IVideoDriver* driver, bool releaseSlots)
{
	if (driver->getDriverType() != video::EDT_OPENGL)
		return;
	const u32 slots = 4;
	for (u32 attempt = 0; attempt < 3; ++attempt)
	{
		glFinish();
		if (!releaseSlots)
			return;
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		const GLsync fullClear = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
		if (!fullClear)
			return;
		glEnable(GL_SCISSOR_TEST);
		glScissor(0, 0, 1, 1);
		for (u32 slot = 1; slot < slots; ++slot)
		{
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
			glFlush();
		}
		glDisable(GL_SCISSOR_TEST);
		const bool stillRunning = glClientWaitSync(fullClear, 0, 0) == GL_TIMEOUT_EXPIRED;
		glDeleteSync(fullClear);
		if (stillRunning)
			return;
	}
}

} // end anonymous namespace

ImposterManager::ImposterManager(IrrlichtDevice* device)
	: Driver(device->getVideoDriver()), SceneManager(device->getSceneManager()),
	  CurrentImposter(0), RenderTargetSupported(false), TrackedNode(0), RenderTarget256(0),
	  ActiveCamera(0), ImposterCamera(0), Timer(device->getTimer()),
	  // As if the latest capture were already overdue, so that the first far
	  // frame captures at once; the unsigned difference makes the wrap harmless.
	  LastRefreshTime(Timer->getTime() - RefreshInterval - 1)
{
	RenderTargetSupported = Driver->queryFeature(video::EVDF_RENDER_TO_TARGET);
	if (RenderTargetSupported)
	{
		ActiveCamera = SceneManager->getActiveCamera();
		// The engine makes a new camera the active one; the user's comes back.
		ImposterCamera = SceneManager->addCameraSceneNode(0, core::vector3df(0.f, 0.f, 0.f),
				core::vector3df(0.f, 0.f, 100.f), -1);
		SceneManager->setActiveCamera(ActiveCamera);
		RenderTarget256 = Driver->addRenderTargetTexture(
				core::dimension2d<u32>(RenderTargetSize, RenderTargetSize),
				"Imposter256RTT", video::ECF_UNKNOWN);
	}
	CurrentImposter = 0;
}

void ImposterManager::addNode(scene::ISceneNode* node)
{
	TrackedNode = node;
}

void ImposterManager::update()
{
	ActiveCamera = SceneManager->getActiveCamera();

	if (!isFar())
	{
		showMesh();
		return;
	}
	if (!isRefreshDue() || !canCapture())
		return;

	if (!CurrentImposter)
		createImposter(TrackedNode);
	else
		refreshImposter(CurrentImposter);
}

void ImposterManager::createImposter(scene::ISceneNode* node)
{
	TrackedNode = node;
	CurrentImposter = new Imposter(TrackedNode, SceneManager);
	refreshImposter(CurrentImposter);
}

void ImposterManager::refreshImposter(Imposter* imposter)
{
	// Stamped first, so that a failed attempt also waits for the interval.
	LastRefreshTime = Timer->getTime();

	// Fitted from the user's view, while the window is still the target.
	imposter->updateQuad();
	if (!hasUsableViewVolume(*CurrentImposter) || !hasArea(TrackedNode->getBoundingBox()))
	{
		imposter->setVisible(false);
		TrackedNode->setVisible(true);
		return;
	}

	const core::vector3df eye = ActiveCamera->getAbsolutePosition();
	ImposterCamera->setPosition(eye);
	ImposterCamera->setUpVector(ActiveCamera->getUpVector());
	ImposterCamera->setFarValue(ActiveCamera->getFarValue());
	ImposterCamera->setProjectionMatrix(ActiveCamera->getProjectionMatrix(), false);

	// Looking from the user's eye at the quad's centre, through a frustum
	// whose near plane passes through the centre and is the quad's size:
	// the picture is what the user sees through the quad.
	core::matrix4 matriceView;
	matriceView.buildCameraLookAtMatrixLH(eye, CurrentImposter->getCenter(),
			ImposterCamera->getUpVector());
	core::matrix4 matriceProj;
	matriceProj.buildProjectionMatrixPerspectiveLH(CurrentImposter->ViewWidth,
			CurrentImposter->ViewHeight, CurrentImposter->ViewNear, CurrentImposter->ViewFar);
	Driver->setTransform(video::ETS_VIEW, matriceView);
	Driver->setTransform(video::ETS_PROJECTION, matriceProj);

	// Only the tracked node's own render: nothing else of the scene enters
	// the picture, and the target keeps alpha 0 around its silhouette.
	imposter->setVisible(false);
	TrackedNode->setVisible(true);
	settleScenes(Driver, false);
	Driver->setRenderTarget(RenderTarget256, true, true, CaptureClearColor);
	SceneManager->setActiveCamera(ImposterCamera);
	TrackedNode->render();
	SceneManager->setActiveCamera(ActiveCamera);
	Driver->setRenderTarget(0, true, true, CaptureClearColor);
	settleScenes(Driver, true);

	imposter->setMaterialTexture(0, RenderTarget256);
	TrackedNode->setVisible(false);
	imposter->setVisible(true);
}

bool ImposterManager::isFar() const
{
	// A distance that is not a number fails the comparison: near.
	const f32 distance = TrackedNode->getAbsolutePosition().getDistanceFrom(
			ActiveCamera->getAbsolutePosition());
	return distance > FarDistance;
}

bool ImposterManager::isRefreshDue() const
{
	// Unsigned difference: correct across the timer's wrap at 2^32.
	return Timer->getTime() - LastRefreshTime > RefreshInterval;
}

bool ImposterManager::canCapture() const
{
	return ImposterCamera && RenderTarget256;
}

void ImposterManager::showMesh()
{
	if (!CurrentImposter)
		return;
	CurrentImposter->setVisible(false);
	TrackedNode->setVisible(true);
}
