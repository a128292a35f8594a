#include "ImposterManager.h"

#include "CaptureBudget.h"
#include "Imposter.h"
#include "ImposterAtlas.h"
#include "ImposterPage.h"
#include "LlvmpipeWorkaround.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace irr;

namespace
{

// Both clears of a capture use it unless told otherwise: alpha 0 marks the
// texels the imposter's alpha-reference material leaves out, and frames with a
// capture show blue.
const video::SColor DefaultCaptureClearColor(0, 0, 0, 255);

//! Texels of a tile around its picture, left clear.
const s32 TileBorder = 1;

//! The demo's render target keeps this name; other managers' add a number to it.
const char* const RenderTargetName = "Imposter256RTT";

//! A name no texture of the driver has: "Imposter256RTT" while free, else that and a number.
/** The number starts at the driver's texture count: with managers made one
after another that is free at once, where trying "-2", "-3", ... would look
up every name taken so far, for each manager. A taken number is passed in
steps that double, so that a run of taken ones, left by managers deleted and
made again, costs a few look-ups rather than one a name. */
io::path freeRenderTargetName(video::IVideoDriver* driver)
{
	if (!driver->findTexture(RenderTargetName))
		return RenderTargetName;
	const u32 longestStep = 1u << 16;
	u32 step = 1;
	for (u32 n = core::max_(2u, driver->getTextureCount());; n += step, step = core::min_(2 * step, longestStep))
	{
		const io::path name = (std::string(RenderTargetName) + "-" + std::to_string(n)).c_str();
		if (!driver->findTexture(name))
			return name;
	}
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
/** The box is given by its eight corners, 0 to 7 with X at the maximum
when bit 4 is set, Z when bit 2 and Y when bit 1, as its edges from corner 0. */
bool hasArea(const core::vector3df (&corners)[8])
{
	const bool edges[3] = { corners[4] != corners[0], corners[1] != corners[0], corners[2] != corners[0] };
	return edges[0] + edges[1] + edges[2] >= 2;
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

//! Distance of a world point in front of the camera of view, along its line of sight.
f32 viewDepth(const core::matrix4& view, core::vector3df point)
{
	view.transformVect(point);
	return point.Z;
}

//! Where a world point lands on a screen of that size, in pixels from the top left; false behind the eye.
bool toScreen(const core::matrix4& viewProjection, const core::dimension2du& screen,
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

//! The middle of a box given by its eight corners.
core::vector3df boxCentre(const core::vector3df (&corners)[8])
{
	core::vector3df sum(0.f);
	for (const core::vector3df& corner : corners)
		sum += corner;
	return sum * 0.125f;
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

//! Clears colour, to that colour, and depth within an area of the current target, on OpenGL.
/** area counts from the target's top left, as the engine does. */
void clearArea(video::SColor color, const core::rect<s32>& area, u32 targetHeight)
{
	const video::SColorf colour(color);
	glClearColor(colour.r, colour.g, colour.b, colour.a);
	glClearDepth(1.0);
	LlvmpipeWorkaround::clear(&area, targetHeight);
}

} // end anonymous namespace

ImposterManager::ImposterManager(IrrlichtDevice* device, CaptureBudget* budget)
	: Driver(device->getVideoDriver()), SceneManager(device->getSceneManager()),
	  CurrentImposter(0), RenderTargetSupported(false), TrackedNode(0), RenderTarget256(0),
	  ActiveCamera(0), ImposterCamera(0), Timer(device->getTimer()),
	  Llvmpipe(device->getVideoDriver()),
	  // As if the latest capture were already overdue, so that the first far
	  // frame captures at once; the unsigned difference makes the wrap harmless.
	  LastRefreshTime(Timer->getTime() - RefreshInterval - 1),
	  Budget(budget), Atlas(dynamic_cast<ImposterAtlas*>(budget)), TilePage(0), HolderIndex(0),
	  LastWantedFrame(0), CaptureClearColor(DefaultCaptureClearColor), CaptureCount(0),
	  HasPicture(false), PictureFailed(false), PictureInFront(false), PictureDistance(0.f),
	  PictureSize(0.f), PictureCamera(0), ClearsViewPortOnly(false), FirstAskedFrame(0), LastAskedFrame(NotAsked)
{
	if (Budget)
		Budget->join();
	RenderTargetSupported = Driver->queryFeature(video::EVDF_RENDER_TO_TARGET);
	// The atlas has the camera and the render targets, and says when it has none.
	if (Atlas)
		return;
	io::path name;
	if (RenderTargetSupported)
	{
		ActiveCamera = SceneManager->getActiveCamera();
		// The engine makes a new camera the active one; the user's comes back.
		ImposterCamera = SceneManager->addCameraSceneNode(0, core::vector3df(0.f, 0.f, 0.f),
				core::vector3df(0.f, 0.f, 100.f), -1);
		SceneManager->setActiveCamera(ActiveCamera);
		name = freeRenderTargetName(Driver);
		RenderTarget256 = Driver->addRenderTargetTexture(
				core::dimension2d<u32>(RenderTargetSize, RenderTargetSize), name, video::ECF_UNKNOWN);
	}
	CurrentImposter = 0;
	// Both kept until the destructor removes them, whatever the user clears before.
	if (RenderTarget256)
	{
		RenderTarget256->grab();
		ImposterCamera->grab();
	}
	else
	{
		// Without pictures the capture camera has nothing to do.
		if (ImposterCamera)
			ImposterCamera->remove();
		ImposterCamera = 0;
		const std::string warning = RenderTargetSupported
				? "ImposterManager: the driver refused the render target " + std::string(name.c_str())
						+ "; the node is always drawn as itself"
				: std::string("ImposterManager: the driver renders into no textures; "
						"the node is always drawn as itself");
		device->getLogger()->log(warning.c_str(), ELL_WARNING);
	}
}

ImposterManager::~ImposterManager()
{
	if (Budget)
		Budget->leave(this);
	releaseImposter();
	if (TrackedNode)
		TrackedNode->drop();
	if (ImposterCamera)
	{
		ImposterCamera->remove();
		ImposterCamera->drop();
	}
	if (RenderTarget256)
	{
		// The imposter that showed it is gone; the driver's reference goes, then ours.
		Driver->removeTexture(RenderTarget256);
		RenderTarget256->drop();
	}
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
	if (node == TrackedNode)
		return;
	if (CurrentImposter)
	{
		releaseImposter();
		HasPicture = false;
		PictureFailed = false;
		// A request of this frame was for the old node.
		if (Budget)
			Budget->withdraw(this);
		LastAskedFrame = NotAsked;
		LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
	}
	if (node)
		node->grab();
	if (TrackedNode)
		TrackedNode->drop();
	TrackedNode = node;
}

void ImposterManager::releaseImposter()
{
	releaseTile();
	if (!CurrentImposter)
		return;
	TrackedNode->setVisible(true);
	CurrentImposter->remove();
	CurrentImposter->drop();
	CurrentImposter = 0;
}

void ImposterManager::update()
{
	ActiveCamera = SceneManager->getActiveCamera();
	// Nothing to stand in for yet, or nobody to see it: the frame is left alone.
	if (!TrackedNode || !ActiveCamera)
		return;

	// Taken out of the scene by the user, the node is drawn by nobody, and
	// neither is a picture of it.
	if (!isFar() || !TrackedNode->getParent())
	{
		showMesh();
		return;
	}
	if (!canCapture())
		return;
	// A picture is taken through a perspective camera, from in front of the
	// whole box: otherwise the node is shown as itself, never a wrong picture.
	if (!canBePictured())
	{
		// Out of view, what stands for it is not seen, and kept for when it is.
		refreshCamera();
		if (isInView())
			showMesh();
		return;
	}
	// A picture taken for another camera is not shown for this one.
	if (HasPicture && PictureCamera != ActiveCamera)
		forgetPicture();
	// Shared with other managers, the budget decides when the picture is taken.
	if (Budget)
	{
		askBudget();
		return;
	}
	if (!isRefreshDue())
		return;
	// A picture of a node nobody sees would be taken through the most skewed
	// frustum there is, then shown when the user looks back; the capture waits
	// for the first frame that sees the node instead.
	refreshCamera();
	if (!isInView())
		return;

	if (!CurrentImposter)
		createImposter(TrackedNode);
	else
		refreshImposter(CurrentImposter);
}

void ImposterManager::createImposter(scene::ISceneNode* node)
{
	if (!node || !canCapture() || !SceneManager->getActiveCamera())
		return;
	addNode(node);
	if (!CurrentImposter)
		CurrentImposter = new Imposter(TrackedNode, SceneManager);
	refreshImposter(CurrentImposter);
}

void ImposterManager::refreshImposter(Imposter* imposter)
{
	// Another imposter stands for another node: fitted to this one, it would
	// show it through the wrong rectangle.
	if (!imposter || imposter != CurrentImposter || !canCapture())
		return;
	ActiveCamera = SceneManager->getActiveCamera();
	if (!ActiveCamera)
		return;
	if (!beginPicture(imposter))
		return;
	returnToWindow();
	showPicture();
}

f32 ImposterManager::getPictureError()
{
	ActiveCamera = SceneManager->getActiveCamera();
	if (!TrackedNode || !ActiveCamera)
		return NoPicture;
	refreshCamera();
	core::vector3df corners[8];
	boxCorners(corners);
	return pictureError(corners);
}

void ImposterManager::askBudget()
{
	// A refit that found no picture to take is tried again after the
	// interval, as without a budget, not every frame.
	if (PictureFailed && !isRefreshDue())
		return;
	refreshCamera();
	core::vector3df corners[8];
	boxCorners(corners);
	if (!isInView(corners))
		return;
	// Requests of consecutive frames add up to a wait, which the budget
	// puts first once it is long.
	const u32 frame = Budget->getFrame();
	LastWantedFrame = frame;
	if (LastAskedFrame + 1 != frame)
		FirstAskedFrame = frame;
	LastAskedFrame = frame;

	if (Budget->getOrder() == CaptureBudget::ECO_OLDEST_FIRST)
	{
		if (isRefreshDue())
			Budget->ask(this, false, f32(Timer->getTime() - LastRefreshTime), 0);
		return;
	}
	const bool shown = CurrentImposter && CurrentImposter->isVisible();
	const f32 error = pictureError(corners);
	if (HasPicture && error <= Budget->getErrorThreshold())
	{
		// Back from near with a picture that is still right: shown as it is.
		if (!shown)
		{
			TrackedNode->setVisible(false);
			CurrentImposter->setVisible(true);
		}
		LastAskedFrame = NotAsked;
		return;
	}
	// A picture whose error cannot be measured, a corner of the box behind
	// the eye, is retaken by the clock instead.
	if (HasPicture && error == NoPicture && !isRefreshDue())
	{
		LastAskedFrame = NotAsked;
		return;
	}
	// The node is drawn as its mesh until it has a picture: that one goes first.
	Budget->ask(this, !shown, error, frame - FirstAskedFrame);
}

bool ImposterManager::drawPicture(u32 drawnBefore)
{
	LastAskedFrame = NotAsked;
	// On llvmpipe every scene of the batch since the last wait keeps its slot
	// until it is reused; waiting every four keeps them to the four slots that
	// returnToWindow takes back.
	if (drawnBefore > 0 && drawnBefore % LlvmpipeWorkaround::ReclaimedSlots == 0)
		finishQueuedWork();
	if (!CurrentImposter)
		CurrentImposter = new Imposter(TrackedNode, SceneManager);
	if (!beginPicture(CurrentImposter))
		return false;
	// Back to the window and its viewport, uncleared, for the next picture's fit.
	Driver->setRenderTarget(0, false, false);
	restoreViewPort();
	return true;
}

bool ImposterManager::beginPicture(Imposter* imposter)
{
	// Stamped first, so that a failed attempt also waits for the interval.
	LastRefreshTime = Timer->getTime();
	++CaptureCount;
	HasPicture = false;

	// Fitted from the user's view, while the window is still the target.
	imposter->updateQuad();
	PictureCamera = ActiveCamera;
	core::vector3df corners[8];
	boxCorners(corners);
	PictureFailed = !hasUsableViewVolume(*CurrentImposter) || !hasArea(corners)
			|| !takeTile(screenSize(corners));
	if (PictureFailed)
	{
		imposter->setVisible(false);
		TrackedNode->setVisible(true);
		return false;
	}

	scene::ICameraSceneNode* camera = captureCamera();
	const core::vector3df eye = ActiveCamera->getAbsolutePosition();
	camera->setPosition(eye);
	// The up vector the user's camera renders with.
	camera->setUpVector(renderedUpVector(eye, ActiveCamera->getTarget(), ActiveCamera->getUpVector()));
	camera->setFarValue(ActiveCamera->getFarValue());
	camera->setProjectionMatrix(ActiveCamera->getProjectionMatrix(), false);

	// The user's own view, through a frustum from the eye cut to the quad,
	// which the refit laid square to the line of sight: the picture is what
	// the user sees through the quad, and lies on it exactly.
	const core::matrix4& matriceView = ActiveCamera->getViewMatrix();
	const core::matrix4 matriceProj = projectionThrough(*CurrentImposter, matriceView);
	Driver->setTransform(video::ETS_VIEW, matriceView);
	Driver->setTransform(video::ETS_PROJECTION, matriceProj);
	recordPicture(*imposter, corners);

	// Only the tracked node's own render: nothing else of the scene enters
	// the picture, and the target keeps alpha 0 around its silhouette.
	imposter->setVisible(false);
	TrackedNode->setVisible(true);
	// The render target takes the whole viewport; the window's comes back after.
	WindowViewPort = Driver->getViewPort();
	video::SColor pictureBackground = CaptureClearColor;
	pictureBackground.setAlpha(0);
	bindPictureTarget(pictureBackground);
	SceneManager->setActiveCamera(camera);
	renderPicture(TrackedNode);
	SceneManager->setActiveCamera(ActiveCamera);
	return true;
}

void ImposterManager::returnToWindow()
{
	finishQueuedWork();
	const core::dimension2du window = Driver->getScreenSize();
	const core::rect<s32> whole(0, 0, s32(window.Width), s32(window.Height));
	ClearsViewPortOnly = WindowViewPort != whole;
	if (!ClearsViewPortOnly)
	{
		Driver->setRenderTarget(0, true, true, CaptureClearColor);
		// The driver's record of the viewport still says the tile's.
		if (TilePage)
			restoreViewPort();
	}
	else
	{
		// The rest of the window may hold what was drawn through other
		// viewports of this frame: the clear keeps to this one.
		Driver->setRenderTarget(0, false, false);
		restoreViewPort();
		clearViewPort();
	}
	releaseCaptureScenes();
}

void ImposterManager::clearViewPort()
{
	if (Driver->getDriverType() != video::EDT_OPENGL)
		return;
	clearArea(CaptureClearColor, WindowViewPort, Driver->getScreenSize().Height);
}

void ImposterManager::bindPictureTarget(video::SColor background)
{
	if (!TilePage)
	{
		Driver->setRenderTarget(RenderTarget256, true, true, background);
		return;
	}
	// The picture within the tile's border, whose texels stay clear, so that
	// filtering at its edges reads no neighbour's. The driver sets no
	// viewport equal to its record of the last one: another goes first.
	Driver->setRenderTarget(TilePage->getTexture(), false, false);
	Driver->setViewPort(core::rect<s32>(0, 0, 1, 1));
	Driver->setViewPort(core::rect<s32>(Tile.UpperLeftCorner + core::vector2di(TileBorder),
			Tile.LowerRightCorner - core::vector2di(TileBorder)));
	// The tile alone is cleared: the page's other tiles hold other pictures.
	clearArea(background, Tile, TilePage->getTexture()->getSize().Height);
}

void ImposterManager::showPicture()
{
	if (TilePage)
	{
		// The part of the page within the tile's border.
		const f32 page = f32(TilePage->getTexture()->getSize().Width);
		CurrentImposter->setTextureRect(core::rectf(f32(Tile.UpperLeftCorner.X + TileBorder) / page,
				f32(Tile.UpperLeftCorner.Y + TileBorder) / page, f32(Tile.LowerRightCorner.X - TileBorder) / page,
				f32(Tile.LowerRightCorner.Y - TileBorder) / page));
		CurrentImposter->setPage(TilePage);
	}
	CurrentImposter->setMaterialTexture(0, getRenderTarget());
	TrackedNode->setVisible(false);
	CurrentImposter->setVisible(true);
	HasPicture = true;
}

void ImposterManager::recordPicture(const Imposter& imposter, const core::vector3df (&corners)[8])
{
	// Seen from the eye, each box corner lies in the picture where the ray
	// to it crosses the quad's plane, square to the line of sight.
	const core::matrix4& view = ActiveCamera->getViewMatrix();
	const core::vector3df eye = ActiveCamera->getAbsolutePosition();
	const f32 quadDepth = viewDepth(view, imposter.getVertex(0).Pos);
	PictureInFront = quadDepth > 0.f;
	for (u32 i = 0; i < 8; ++i)
	{
		const f32 depth = viewDepth(view, corners[i]);
		PictureInFront = PictureInFront && depth > 0.f;
		PicturePoints[i] = PictureInFront ? eye + (corners[i] - eye) * (quadDepth / depth) : eye;
	}
	PictureDistance = boxCentre(corners).getDistanceFrom(eye);
	PictureSize = screenSize(corners);
}

f32 ImposterManager::pictureError(const core::vector3df (&corners)[8]) const
{
	if (!HasPicture || !PictureInFront)
		return NoPicture;
	const core::matrix4 viewProjection = screenProjection();
	const core::dimension2du screen = viewPortSize();

	// Parallax: where each corner is now against where the picture shows it.
	f32 error = 0.f;
	for (u32 i = 0; i < 8; ++i)
	{
		core::vector2df now;
		core::vector2df pictured;
		if (!toScreen(viewProjection, screen, corners[i], now)
				|| !toScreen(viewProjection, screen, PicturePoints[i], pictured))
			return NoPicture;
		error = core::max_(error, f32(now.getDistanceFrom(pictured)));
	}
	// The node's size on screen against the size it was pictured at: the
	// picture's texels stretched or squeezed, by the change of distance
	// alone, which turning leaves as it is.
	const f32 distance = boxCentre(corners).getDistanceFrom(ActiveCamera->getAbsolutePosition());
	if (!(distance > 0.f))
		return NoPicture;
	const f32 sizeChange = 0.5f * PictureSize * core::abs_(PictureDistance / distance - 1.f);
	return core::max_(error, sizeChange);
}

void ImposterManager::restoreViewPort()
{
	// The engine's OpenGL driver sets OpenGL's viewport to the whole window
	// on the switch back, but keeps its own record of the viewport, and sets
	// none that equals the record (nor an empty one): another first makes it
	// set this one.
	Driver->setViewPort(core::rect<s32>(0, 0, 1, 1));
	Driver->setViewPort(WindowViewPort);
}

core::matrix4 ImposterManager::screenProjection() const
{
	return ActiveCamera->getProjectionMatrix() * ActiveCamera->getViewMatrix();
}

core::dimension2du ImposterManager::viewPortSize() const
{
	const core::rect<s32>& viewPort = Driver->getViewPort();
	return core::dimension2du(u32(viewPort.getWidth()), u32(viewPort.getHeight()));
}

void ImposterManager::boxCorners(core::vector3df (&corners)[8]) const
{
	Imposter::getWorldCorners(TrackedNode, corners);
}

void ImposterManager::renderPicture(scene::ISceneNode* node)
{
	// A mesh node draws its debug data in a render that follows no drawing in
	// the scene, as a first capture may; the picture holds the geometry alone.
	const u32 debugData = node->isDebugDataVisible();
	node->setDebugDataVisible(scene::EDS_OFF);
	node->render();
	node->setDebugDataVisible(debugData);
	for (scene::ISceneNode* child : node->getChildren())
		if (Imposter::isPartOfPicture(child))
			renderPicture(child);
}

f32 ImposterManager::screenSize(const core::vector3df (&corners)[8]) const
{
	const core::matrix4 viewProjection = screenProjection();
	const core::dimension2du screen = viewPortSize();
	core::vector2df lo(FLT_MAX, FLT_MAX);
	core::vector2df hi(-FLT_MAX, -FLT_MAX);
	for (const core::vector3df& corner : corners)
	{
		core::vector2df point;
		if (!toScreen(viewProjection, screen, corner, point))
			return 0.f;
		lo.set(core::min_(lo.X, point.X), core::min_(lo.Y, point.Y));
		hi.set(core::max_(hi.X, point.X), core::max_(hi.Y, point.Y));
	}
	return core::max_(hi.X - lo.X, hi.Y - lo.Y);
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
	return Atlas ? Atlas->canCapture() : ImposterCamera && RenderTarget256;
}

bool ImposterManager::hasRenderTarget() const
{
	return Atlas ? Atlas->canCapture() : RenderTarget256 != 0;
}

video::ITexture* ImposterManager::getRenderTarget() const
{
	return TilePage ? TilePage->getTexture() : RenderTarget256;
}

scene::ICameraSceneNode* ImposterManager::captureCamera() const
{
	return Atlas ? Atlas->getCaptureCamera() : ImposterCamera;
}

bool ImposterManager::takeTile(f32 size)
{
	if (!Atlas)
		return true;
	// Its pixels across, and a border either side, up to the largest tile;
	// a tile of the same side is kept.
	const u32 texels = u32(core::min_(std::ceil(size), f32(ImposterPage::LargestTile))) + 2 * TileBorder;
	if (TilePage && u32(Tile.getWidth()) == ImposterPage::tileSide(texels))
		return true;
	releaseTile();
	return Atlas->takeTile(this, texels);
}

void ImposterManager::releaseTile()
{
	if (TilePage)
		Atlas->releaseTile(this);
}

void ImposterManager::evictPicture()
{
	releaseTile();
	HasPicture = false;
	PictureFailed = false;
	showMesh();
}

void ImposterManager::refreshCamera()
{
	// Managers that share a budget rebuild an unmoved camera once between them.
	if (Budget)
		Budget->refreshCamera(ActiveCamera);
	else
	{
		ActiveCamera->updateAbsolutePosition();
		ActiveCamera->render();
	}
}

bool ImposterManager::isInView() const
{
	core::vector3df corners[8];
	boxCorners(corners);
	return isInView(corners);
}

bool ImposterManager::isInView(const core::vector3df (&corners)[8]) const
{
	// The engine's own box culling, on the node's box where the node stands:
	// outside when all eight corners lie beyond one plane of the frustum.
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

bool ImposterManager::canBePictured() const
{
	if (ActiveCamera->isOrthogonal())
		return false;
	// Along the camera's line of sight as it stands, every corner beyond its
	// near plane: a corner nearer, or behind the eye, has no place on a quad
	// in front of it.
	const core::vector3df eye = ActiveCamera->getAbsolutePosition();
	core::vector3df sight = ActiveCamera->getTarget() - eye;
	if (sight.getLengthSQ() == 0.f)
		return false;
	sight.normalize();
	const f32 nearValue = ActiveCamera->getNearValue();

	// Nearly always the sphere around the node's own box lies beyond the
	// plane, and eight corners need not be looked at.
	if (TrackedNode->getChildren().empty())
	{
		const core::aabbox3df& box = TrackedNode->getBoundingBox();
		const core::matrix4& toWorld = TrackedNode->getAbsoluteTransformation();
		core::vector3df centre = box.getCenter();
		toWorld.transformVect(centre);
		const core::vector3df scale = toWorld.getScale();
		const f32 radius = 0.5f * box.getExtent().getLength()
				* core::max_(core::abs_(scale.X), core::abs_(scale.Y), core::abs_(scale.Z));
		if ((centre - eye).dotProduct(sight) - radius > nearValue)
			return true;
	}

	core::vector3df corners[8];
	boxCorners(corners);
	for (const core::vector3df& corner : corners)
		if (!((corner - eye).dotProduct(sight) > nearValue))
			return false;
	return true;
}

void ImposterManager::forgetPicture()
{
	HasPicture = false;
	showMesh();
	// Retaken in the first frame that may, whatever the time since the last.
	LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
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
	Llvmpipe.finishQueuedWork();
}

void ImposterManager::releaseCaptureScenes()
{
	Llvmpipe.releaseScenes(ClearsViewPortOnly ? &WindowViewPort : 0, Driver->getScreenSize().Height);
}
