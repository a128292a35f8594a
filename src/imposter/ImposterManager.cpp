#include "ImposterManager.h"

#include "CaptureBudget.h"
#include "Imposter.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace irr;

namespace
{

// Both clears of a capture use it unless told otherwise: alpha 0 marks the
// texels the imposter's alpha-reference material leaves out, and frames with a
// capture show blue.
const video::SColor DefaultCaptureClearColor(0, 0, 0, 255);

//! The demo's render target keeps this name; other managers' add a number to it.
const char* const RenderTargetName = "Imposter256RTT";

//! The first of "Imposter256RTT", "Imposter256RTT-2", "-3", ... no texture of the driver has.
io::path freeRenderTargetName(video::IVideoDriver* driver)
{
	io::path name = RenderTargetName;
	for (u32 n = 2; driver->findTexture(name); ++n)
		name = (std::string(RenderTargetName) + "-" + std::to_string(n)).c_str();
	return name;
}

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

//! The up vector a camera looking from eye at target renders with.
/** The engine's camera nudges its up vector when the line of sight runs
along it, where a look-at matrix has no roll; the capture camera takes the
nudged one, so that it would render the user's own view. */
core::vector3df renderedUpVector(const core::vector3df& eye, const core::vector3df& target,
		core::vector3df up)
{
	up.normalize();
	const core::vector3df sight = (target - eye).normalize();
	if (core::equals(core::abs_(sight.dotProduct(up)), 1.f))
		up.X += 0.5f;
	return up;
}

//! The perspective projection from the eye of view through the imposter's quad.
/** The quad lies at one depth in view space: the frustum through it is the
user's own, cut to the quad's rectangle (which off the screen centre makes
it off-axis), with the depth range of the imposter's View values. */
core::matrix4 projectionThrough(const Imposter& imposter, const core::matrix4& view)
{
	core::vector3df centre = imposter.getCenter();
	view.transformVect(centre);
	// The quad's size at the near plane, the frustum's cross-section there.
	const f32 nearScale = imposter.ViewNear / centre.Z;
	core::matrix4 projection;
	projection.buildProjectionMatrixPerspectiveLH(imposter.ViewWidth * nearScale,
			imposter.ViewHeight * nearScale, imposter.ViewNear, imposter.ViewFar);
	// The engine multiplies row vectors, w is view z: these two entries shift
	// x / z and y / z so that the quad's centre maps to the target's centre.
	projection[8] = -2.f * centre.X / imposter.ViewWidth;
	projection[9] = -2.f * centre.Y / imposter.ViewHeight;
	return projection;
}

// Mesa's llvmpipe, the renderer the demo is measured on, flushes and waits for
// all queued work before any draw that samples a texture one of its scene slots
// still lists as a colour buffer. A slot lets go only when it is reused, lowest
// idle one first, and ordinary frames, which start with all work done, reuse
// only slot 0; a capture lands in other slots, and a heavy one fills several
// (two, at up to 2.6 million triangles). So on llvmpipe the capture waits for
// its own drawing before the switch back to the window: the window's clear
// then takes slot 0, and three one-pixel clears, queued behind it while it
// still runs, take slots 1 to 3. Other drivers keep their frames in flight
// and never see it: there a wait would only drain their pipeline.

//! Whether the current OpenGL context's renderer is Mesa's llvmpipe.
bool rendererIsLlvmpipe()
{
	const GLubyte* renderer = glGetString(GL_RENDERER);
	return renderer && std::strstr(reinterpret_cast<const char*>(renderer), "llvmpipe");
}

//! Whether the current OpenGL context has fences: OpenGL 3.2, or ARB_sync.
bool contextHasFences()
{
	int major = 0;
	int minor = 0;
	const GLubyte* version = glGetString(GL_VERSION);
	if (version && std::sscanf(reinterpret_cast<const char*>(version), "%d.%d", &major, &minor) == 2
			&& (major > 3 || (major == 3 && minor >= 2)))
		return true;
	// The engine makes a compatibility context, which lists its extensions in one string.
	const GLubyte* extensions = glGetString(GL_EXTENSIONS);
	if (!extensions)
		return false;
	const char* const name = "GL_ARB_sync";
	const size_t length = std::strlen(name);
	for (const char* at = reinterpret_cast<const char*>(extensions); (at = std::strstr(at, name));
			at += length)
		if (at[length] == ' ' || at[length] == '\0')
			return true;
	return false;
}

} // end anonymous namespace

ImposterManager::ImposterManager(IrrlichtDevice* device, CaptureBudget* budget)
	: Driver(device->getVideoDriver()), SceneManager(device->getSceneManager()),
	  CurrentImposter(0), RenderTargetSupported(false), TrackedNode(0), RenderTarget256(0),
	  ActiveCamera(0), ImposterCamera(0), Timer(device->getTimer()),
	  ReleasesDriverScenes(false), FencesSupported(false), SceneReleaseRetries(0),
	  SceneReleaseGiveUps(0),
	  // As if the latest capture were already overdue, so that the first far
	  // frame captures at once; the unsigned difference makes the wrap harmless.
	  LastRefreshTime(Timer->getTime() - RefreshInterval - 1),
	  Budget(budget), CaptureClearColor(DefaultCaptureClearColor), CaptureCount(0)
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
				freeRenderTargetName(Driver), video::ECF_UNKNOWN);
	}
	CurrentImposter = 0;
	// The engine's OpenGL driver made its context current when it was created.
	if (Driver->getDriverType() == video::EDT_OPENGL && rendererIsLlvmpipe())
	{
		ReleasesDriverScenes = true;
		FencesSupported = contextHasFences();
	}
}

ImposterManager::~ImposterManager()
{
	if (Budget)
		Budget->forget(this);
}

void ImposterManager::setCaptureClearColor(video::SColor color)
{
	CaptureClearColor = color;
}

void ImposterManager::addNode(scene::ISceneNode* node)
{
	// An imposter stands for the node it was made for: fitted to it, it would
	// show the new node through the old one's rectangle, and hide both. So the
	// old node is given back as itself, its imposter leaves the scene, and the
	// new node's first far frame that sees it makes its own, at once.
	if (CurrentImposter && node != TrackedNode)
	{
		TrackedNode->setVisible(true);
		CurrentImposter->remove();
		CurrentImposter->drop();
		CurrentImposter = 0;
		LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
	}
	TrackedNode = node;
}

void ImposterManager::update()
{
	ActiveCamera = SceneManager->getActiveCamera();
	// Nothing to stand in for yet, or nobody to see it: the frame is left alone.
	if (!TrackedNode || !ActiveCamera)
		return;

	if (!isFar())
	{
		showMesh();
		return;
	}
	if (!isRefreshDue() || !canCapture())
		return;
	// A picture of a node nobody sees would be taken through the most skewed
	// frustum there is, then shown when the user looks back; the capture waits
	// for the first frame that sees the node instead.
	refreshCamera();
	if (!isInView())
		return;
	// Shared with other managers, the capture may have to wait its turn.
	if (Budget && !Budget->requestCapture(this, Timer->getTime() - LastRefreshTime))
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
	++CaptureCount;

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
	// The up vector the user's camera renders with.
	ImposterCamera->setUpVector(renderedUpVector(eye, ActiveCamera->getTarget(),
			ActiveCamera->getUpVector()));
	ImposterCamera->setFarValue(ActiveCamera->getFarValue());
	ImposterCamera->setProjectionMatrix(ActiveCamera->getProjectionMatrix(), false);

	// The user's own view, through a frustum from the eye cut to the quad,
	// which the refit laid square to the line of sight: the picture is what
	// the user sees through the quad, and lies on it exactly.
	const core::matrix4& matriceView = ActiveCamera->getViewMatrix();
	const core::matrix4 matriceProj = projectionThrough(*CurrentImposter, matriceView);
	Driver->setTransform(video::ETS_VIEW, matriceView);
	Driver->setTransform(video::ETS_PROJECTION, matriceProj);

	// Only the tracked node's own render: nothing else of the scene enters
	// the picture, and the target keeps alpha 0 around its silhouette.
	imposter->setVisible(false);
	TrackedNode->setVisible(true);
	video::SColor pictureBackground = CaptureClearColor;
	pictureBackground.setAlpha(0);
	Driver->setRenderTarget(RenderTarget256, true, true, pictureBackground);
	SceneManager->setActiveCamera(ImposterCamera);
	// A mesh node draws its debug data in a render that follows no drawing in
	// the scene, as a first capture may; the picture holds the mesh alone.
	const u32 debugData = TrackedNode->isDebugDataVisible();
	TrackedNode->setDebugDataVisible(scene::EDS_OFF);
	TrackedNode->render();
	TrackedNode->setDebugDataVisible(debugData);
	SceneManager->setActiveCamera(ActiveCamera);
	finishQueuedWork();
	Driver->setRenderTarget(0, true, true, CaptureClearColor);
	releaseCaptureScenes();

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

void ImposterManager::refreshCamera()
{
	ActiveCamera->updateAbsolutePosition();
	ActiveCamera->render();
}

bool ImposterManager::isInView() const
{
	// The engine's own box culling, on the node's box where the node stands:
	// outside when all eight corners lie beyond one plane of the frustum.
	core::vector3df corners[8];
	TrackedNode->getBoundingBox().getEdges(corners);
	const core::matrix4& toWorld = TrackedNode->getAbsoluteTransformation();
	for (core::vector3df& corner : corners)
		toWorld.transformVect(corner);

	const scene::SViewFrustum& frustum = *ActiveCamera->getViewFrustum();
	for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT; ++i)
	{
		u32 beyond = 0;
		for (const core::vector3df& corner : corners)
			beyond += frustum.planes[i].classifyPointRelation(corner) == core::ISREL3D_FRONT ? 1 : 0;
		if (beyond == 8)
			return false;
	}
	return true;
}

void ImposterManager::showMesh()
{
	if (!CurrentImposter)
		return;
	CurrentImposter->setVisible(false);
	TrackedNode->setVisible(true);
}

void ImposterManager::finishQueuedWork()
{
	if (ReleasesDriverScenes)
		glFinish();
}

void ImposterManager::releaseCaptureScenes()
{
	if (!ReleasesDriverScenes)
		return;
	const u32 slots = 4;
	const u32 attempts = 3;
	for (u32 attempt = 0; attempt < attempts; ++attempt)
	{
		// A retry repeats the window's clear, with the clear colour it left.
		if (attempt > 0)
		{
			++SceneReleaseRetries;
			glFinish();
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		}
		// The fence, or without fences a flush, puts the full clear into slot 0.
		const GLsync fullClear = FencesSupported ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : 0;
		if (!fullClear)
			glFlush();
		glEnable(GL_SCISSOR_TEST);
		glScissor(0, 0, 1, 1);
		for (u32 slot = 1; slot < slots; ++slot)
		{
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
			glFlush();
		}
		glDisable(GL_SCISSOR_TEST);
		// Nothing to confirm the slots with: the clears are queued once.
		if (!fullClear)
			return;
		// Scenes are rasterised in order: while the full clear runs, each
		// one-pixel clear waited behind it and took the next slot.
		const bool stillRunning = glClientWaitSync(fullClear, 0, 0) == GL_TIMEOUT_EXPIRED;
		glDeleteSync(fullClear);
		if (stillRunning)
			return;
	}
	++SceneReleaseGiveUps;
}
