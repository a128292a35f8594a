#include "ImposterManager.h"

#include "AtlasTile.h"
#include "CaptureBudget.h"
#include "Imposter.h"
#include "ImposterAtlas.h"
#include "NodeLooks.h"
#include "NodeView.h"

using namespace irr;

namespace
{

// Both clears of a capture use it unless told otherwise: alpha 0 marks the
// texels the imposter's alpha-reference material leaves out, and frames with a
// capture show blue.
const video::SColor DefaultCaptureClearColor(0, 0, 0, 255);

//! The camera's projection after its view, world to clip space.
core::matrix4 screenProjection(const scene::ICameraSceneNode* camera)
{
	return camera->getProjectionMatrix() * camera->getViewMatrix();
}

} // end anonymous namespace

ImposterManager::ImposterManager(IrrlichtDevice* device, CaptureBudget* budget)
	: Device(device), Driver(device->getVideoDriver()), SceneManager(device->getSceneManager()),
	  Timer(device->getTimer()), RenderTargetSupported(false), TrackedNode(0), CurrentImposter(0),
	  ActiveCamera(0), LastUpdateCamera(0), AskedCamera(0), Budget(budget), Member(0),
	  Llvmpipe(device->getVideoDriver()), Pass(Driver, SceneManager, Llvmpipe),
	  // As if the latest capture were already overdue, so that the first far
	  // frame captures at once; the unsigned difference makes the wrap harmless.
	  LastRefreshTime(Timer->getTime() - RefreshInterval - 1),
	  CaptureClearColor(DefaultCaptureClearColor), CaptureCount(0), PictureFailed(false), HidNode(false),
	  PageDrawn(false),
	  LooksWatch(ELW_AUTOMATIC), Looks(0), LooksStale(false)
{
	Device->grab();
	if (Budget)
		Member = Budget->join(this);
	RenderTargetSupported = Driver->queryFeature(video::EVDF_RENDER_TO_TARGET);
	// The atlas has the camera and the render targets, and says when it has none.
	PageDrawn = dynamic_cast<ImposterAtlas*>(budget) != 0;
	if (PageDrawn)
		Store.reset(new AtlasTile(static_cast<ImposterAtlas*>(budget), this, Member));
	else
		Store.reset(new OwnRenderTarget(device));
}

ImposterManager::~ImposterManager()
{
	if (Budget)
		Budget->leave(Member);
	releaseImposter();
	// What holds engine objects goes before the device, which may go with it.
	Store.reset();
	Picture.clear();
	if (TrackedNode)
		TrackedNode->drop();
	Device->drop();
}

void ImposterManager::addNode(scene::ISceneNode* node)
{
	// An imposter stands for the node it was made for: fitted to it, it would
	// show the new node through the old one's rectangle, and hide both. So the
	// old node is given back as itself, its imposter leaves the scene, and the
	// new node's first far frame that sees it makes its own, at once.
	if (node == TrackedNode)
		return;
	if (Budget)
	{
		unsteady();
		// A request of this frame was for the old node.
		Budget->withdraw(Member);
		Budget->editMembers().stopWaiting(Member);
	}
	AskedCamera = 0;
	releaseImposter();
	Picture.clear();
	PictureFailed = false;
	LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
	if (node)
		node->grab();
	if (TrackedNode)
		TrackedNode->drop();
	TrackedNode = node;
	HidNode = false;
	Placement.forget();
}

void ImposterManager::releaseImposter()
{
	if (Store)
		Store->release();
	if (!CurrentImposter)
		return;
	showMesh();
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
	if (Budget)
	{
		Budget->editMembers().markUpdated(Member, Budget->getFrame());
		unsteady();
	}

	// Another view of this frame, after the picture's own camera: the picture
	// stays that camera's, and this view draws the node itself (Imposter).
	const scene::ICameraSceneNode* previousCamera = LastUpdateCamera;
	LastUpdateCamera = ActiveCamera;
	if (Picture.exists() && Picture.getCamera() != ActiveCamera && previousCamera == Picture.getCamera())
		return;

	// The scene brings no hidden node's transformation up to date: while the
	// manager hides it, the manager does, so that a node the program moves
	// (or whose parent it moves) is judged and pictured where it now stands.
	if (HidNode && !TrackedNode->isVisible())
		Placement.follow(TrackedNode);

	// Near, judged where the camera stands now, even moved since it last
	// rendered: the node as itself, as the user shows it or not.
	if (!NodeView::isFarther(TrackedNode, ActiveCamera, FarDistance))
	{
		showMesh();
		return;
	}
	followNode();
	// A node the user hides, or the scene does not draw, is drawn by nobody,
	// and neither is a picture of it.
	if (!isShownByUser() || !NodeView::isDrawnByScene(TrackedNode->getParent(), SceneManager->getRootSceneNode()))
	{
		showMesh();
		return;
	}
	// What only the scene draws goes out with a hidden node: a lamp it
	// holds, in its picture and everywhere else, its shadow, a terrain.
	if (NodeView::needsTheScene(TrackedNode))
	{
		showMesh();
		return;
	}
	keepAlive();
	if (!hasRenderTarget())
		return;
	NodeView view(TrackedNode, ActiveCamera);
	// A picture is taken through a perspective camera, from in front of the
	// whole box: otherwise the node is shown as itself, never a wrong picture.
	if (!view.canBePictured())
	{
		// Out of view, what stands for it is not seen, and kept for when it is.
		refreshCamera();
		if (view.isInView())
			showMesh();
		return;
	}
	// A picture taken for another camera is not shown for this one.
	if (Picture.exists() && Picture.getCamera() != ActiveCamera)
		forgetPicture();
	// Shared with other managers, the budget decides when the picture is taken.
	if (Budget)
	{
		askBudget(view);
		return;
	}
	if (!isRefreshDue())
		return;
	// A picture of a node nobody sees would be taken through the most skewed
	// frustum there is, then shown when the user looks back; the capture waits
	// for the first frame that sees the node instead.
	refreshCamera();
	if (!view.isInView())
		return;

	if (!CurrentImposter)
		createImposter(TrackedNode);
	else
		refreshImposter(CurrentImposter);
}

bool ImposterManager::isShownByUser()
{
	// The flag false is the manager's own while it hides the node; true then,
	// the user (or the user's code) has shown the node since. False beside a
	// shown imposter, the imposter stands for it, whoever switched them.
	if (HidNode && TrackedNode->isVisible())
	{
		// Both would be drawn: the node, shown, until the imposter may stand for it again.
		HidNode = false;
		if (CurrentImposter)
			CurrentImposter->setVisible(false);
	}
	else if (!HidNode && !TrackedNode->isVisible() && CurrentImposter && CurrentImposter->isVisible())
		HidNode = true;
	return HidNode || TrackedNode->isVisible();
}

void ImposterManager::followNode()
{
	// An atlas's imposter is no node of the scene: its page draws it.
	if (!CurrentImposter || PageDrawn || CurrentImposter->getParent() == TrackedNode->getParent())
		return;
	if (scene::ISceneNode* parent = TrackedNode->getParent())
		parent->addChild(CurrentImposter);
	else
		CurrentImposter->remove();
}

void ImposterManager::keepAlive()
{
	// The scene animates no hidden node: while the imposter stands for it,
	// its animators and its descendants' run here, on the frame's time, so
	// that its pictures show it as it moves; an animated mesh plays on too.
	if (!HidNode
			|| (TrackedNode->getAnimators().empty() && TrackedNode->getChildren().empty()
					&& TrackedNode->getType() != scene::ESNT_ANIMATED_MESH))
		return;
	TrackedNode->setVisible(true);
	TrackedNode->OnAnimate(Timer->getTime());
	TrackedNode->setVisible(false);
}

void ImposterManager::createImposter(scene::ISceneNode* node)
{
	if (!node || !hasRenderTarget() || !SceneManager->getActiveCamera())
		return;
	addNode(node);
	makeImposter();
	refreshImposter(CurrentImposter);
}

void ImposterManager::makeImposter()
{
	if (CurrentImposter)
		return;
	// The page culls and draws an atlas's quads: the scene's pass need not
	// meet them one by one.
	CurrentImposter = new Imposter(TrackedNode, SceneManager, !PageDrawn);
}

void ImposterManager::refreshImposter(Imposter* imposter)
{
	// Another imposter stands for another node: fitted to this one, it would
	// show it through the wrong rectangle.
	if (!imposter || imposter != CurrentImposter || !hasRenderTarget())
		return;
	if (!Pass.begin())
		return;
	const bool drawn = drawPicture(Pass, false);
	Pass.end(CaptureClearColor);
	if (drawn)
		showPicture();
}

bool ImposterManager::drawPicture(CapturePass& pass, bool asked)
{
	scene::ICameraSceneNode* camera = pass.getUserCamera();
	// A request judged for another camera than the one active now is asked
	// again in the next frame's update.
	const bool otherCamera = asked && AskedCamera != camera;
	AskedCamera = 0;
	if (Budget)
	{
		Budget->editMembers().stopWaiting(Member);
		unsteady();
	}
	if (otherCamera || !TrackedNode || !hasRenderTarget())
		return false;
	if (Budget)
		Budget->editMembers().markWanted(Member, Budget->getFrame());

	// Fitted from the user's view, through the program's target.
	pass.prepareFit();
	// Stamped first, so that a failed attempt also waits for the interval.
	LastRefreshTime = Timer->getTime();
	++CaptureCount;
	Picture.clear();
	makeImposter();
	CurrentImposter->updateQuad();
	const NodeView view(TrackedNode, camera);
	const core::rect<s32>& rect = CurrentImposter->getScreenRect();
	const core::dimension2du pixels(u32(core::max_(rect.getWidth(), 0)), u32(core::max_(rect.getHeight(), 0)));
	PictureFailed = !CapturePass::hasViewVolume(*CurrentImposter) || !view.hasArea() || !Store->reserve(pixels);
	if (PictureFailed)
	{
		Store->release();
		showMesh();
		return false;
	}
	video::SColor pictureBackground = CaptureClearColor;
	pictureBackground.setAlpha(0);
	pass.draw(TrackedNode, *CurrentImposter, *Store, pictureBackground);
	if (Budget)
		Looks = looksNow(view);
	LooksStale = false;
	Picture.record(camera, camera->getViewMatrix(), camera->getAbsolutePosition(), CurrentImposter->getVertex(0).Pos,
			view.getCorners(), PictureRecord::screenSize(screenProjection(camera), viewPortSize(), view.getCorners()),
			Store->getTexels());
	return true;
}

void ImposterManager::showPicture()
{
	// The user may have hidden the node since the request: kept for later, not shown.
	if (!CurrentImposter || !Picture.exists() || !Store->hasRoom() || (!HidNode && !TrackedNode->isVisible()))
		return;
	CurrentImposter->setTextureRect(Store->getTextureRect());
	CurrentImposter->setPage(Store->getPage());
	CurrentImposter->setMaterialTexture(0, Store->getTexture());
	CurrentImposter->setCamera(Picture.getCamera());
	showImposter();
}

void ImposterManager::dropPicture()
{
	unsteady();
	if (Store)
		Store->release();
	Picture.clear();
	PictureFailed = false;
	showMesh();
}

void ImposterManager::leaveBudget()
{
	unsteady();
	Budget->leave(Member);
	Budget = 0;
	AskedCamera = 0;
	// The atlas's pages go with it: the pictures in them too.
	if (dynamic_cast<AtlasTile*>(Store.get()))
	{
		dropPicture();
		if (CurrentImposter)
			CurrentImposter->setPage(0);
		Store.reset();
	}
}

f32 ImposterManager::getPictureError()
{
	ActiveCamera = SceneManager->getActiveCamera();
	if (!TrackedNode || !ActiveCamera)
		return NoPicture;
	refreshCamera();
	return pictureError(NodeView(TrackedNode, ActiveCamera));
}

f32 ImposterManager::pictureError(const NodeView& view, f32* size) const
{
	return Picture.error(screenProjection(ActiveCamera), viewPortSize(), ActiveCamera->getAbsolutePosition(),
			view.getCorners(), size);
}

void ImposterManager::askBudget(const NodeView& view)
{
	BudgetMembers& members = Budget->editMembers();
	// A refit that found no picture to take is tried again after the
	// interval, as without a budget, not every frame.
	if (PictureFailed && !isRefreshDue())
		return;
	refreshCamera();
	if (!view.isInView())
	{
		leaveSteady(view, false);
		return;
	}
	members.markWanted(Member, Budget->getFrame());

	if (Budget->getOrder() == CaptureBudget::ECO_OLDEST_FIRST)
	{
		if (isRefreshDue() || LooksStale)
			ask(CaptureBudget::ER_ERROR, f32(Timer->getTime() - LastRefreshTime));
		return;
	}
	const bool shown = CurrentImposter && CurrentImposter->isVisible();
	const f32 threshold = Budget->getErrorThreshold();
	f32 size = 0.f;
	const f32 error = pictureError(view, &size);
	// Back from near with a picture that is still right: shown as it is; a
	// picture whose error cannot be measured, a corner of the box behind the
	// eye, is retaken by the clock instead. The looks are judged last, and
	// only of a picture in place: a digest costs more than the error.
	const bool inPlace = error <= threshold || (error == NoPicture && !isRefreshDue());
	if (Picture.exists() && inPlace && !looksChanged(view))
	{
		if (!shown && error <= threshold)
			showImposter();
		// Sharp, in a larger tile than it needs: moved when a frame has time.
		if (shown && error <= threshold && Picture.isOversized(size))
			ask(CaptureBudget::ER_SPARE, error);
		else
		{
			members.stopWaiting(Member);
			if (shown && error <= threshold)
				leaveSteady(view, true);
		}
		return;
	}
	// The node is drawn as its mesh until it has a picture: that one goes
	// first; a picture in place whose looks changed goes after the errors.
	if (!shown)
		ask(CaptureBudget::ER_FIRST_PICTURE, error);
	else
		ask(inPlace ? CaptureBudget::ER_LOOKS : CaptureBudget::ER_ERROR, error);
}

bool ImposterManager::looksChanged(const NodeView& view)
{
	if (LooksStale)
		return true;
	const u32 every = looksEvery();
	if (every && (Budget->getFrame() + Member) % every == 0)
		LooksStale = LooksWatch == ELW_EVERY_INTERVAL ? isRefreshDue() : looksNow(view) != Looks;
	return LooksStale;
}

u32 ImposterManager::looksEvery() const
{
	return LooksWatch == ELW_EVERY_INTERVAL ? 1 : LooksWatch == ELW_AUTOMATIC ? LooksCheckFrames : 0;
}

u64 ImposterManager::looksNow(const NodeView& view)
{
	bool lit = false;
	const u64 looks = NodeLooks::digest(TrackedNode, Driver, Timer->getTime(), lit);
	if (!lit)
		return looks;
	// The scene's lights are gathered, once a frame, only when a lit node asks.
	const core::vector3df(&corners)[8] = view.getCorners();
	return NodeLooks::withLights(looks, Budget->getLights(SceneManager), PictureRecord::centre(corners),
			0.5f * corners[0].getDistanceFrom(corners[7]));
}

void ImposterManager::invalidatePicture()
{
	unsteady();
	if (!Picture.exists())
		return;
	LooksStale = true;
	// Without a budget, due at once.
	LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
}

void ImposterManager::setLooksWatch(E_LOOKS_WATCH watch)
{
	unsteady();
	LooksWatch = watch;
}

bool ImposterManager::staysSteady()
{
	// As the update judges a picture in place: LooksStale is false while steady.
	return !looksChanged(NodeView(TrackedNode, SceneManager->getActiveCamera()));
}

void ImposterManager::leaveSteady(const NodeView& view, bool inView)
{
	// The pass judges a node by its box and its place alone: one that moves,
	// or has descendants, by itself, or is placed by a matrix of its own, is
	// left to the update.
	if (PictureFailed || Budget->getOrder() != CaptureBudget::ECO_LARGEST_ERROR || !TrackedNode->getAnimators().empty()
			|| !TrackedNode->getChildren().empty() || TrackedNode->getType() == scene::ESNT_ANIMATED_MESH
			|| TrackedNode->getType() == scene::ESNT_DUMMY_TRANSFORMATION)
		return;
	UpdatePass::Steady steady;
	steady.Node = TrackedNode;
	steady.Shown = CurrentImposter;
	steady.Camera = ActiveCamera;
	steady.Corners = &view.getCorners();
	// A picture whose looks went stale out of view is asked for once in view.
	steady.HasPicture = Picture.exists() && !LooksStale && Picture.summarise(view.getCorners(), steady.Picture);
	steady.LooksEvery = looksEvery();
	if (inView && !steady.HasPicture)
		return;
	Budget->editPass().setSteady(Member, steady);
}

void ImposterManager::unsteady()
{
	if (Budget)
		Budget->editPass().clear(Member);
}

void ImposterManager::ask(CaptureBudget::E_REQUEST request, f32 priority)
{
	AskedCamera = ActiveCamera;
	Budget->ask(this, Member, request, priority);
}

void ImposterManager::forgetPicture()
{
	Picture.clear();
	showMesh();
	// Retaken in the first frame that may, whatever the time since the last.
	LastRefreshTime = Timer->getTime() - RefreshInterval - 1;
}

void ImposterManager::showMesh()
{
	if (CurrentImposter)
		CurrentImposter->setVisible(false);
	if (HidNode)
		TrackedNode->setVisible(true);
	HidNode = false;
}

void ImposterManager::showImposter()
{
	TrackedNode->setVisible(false);
	HidNode = true;
	CurrentImposter->setVisible(true);
}

void ImposterManager::refreshCamera()
{
	// Managers that share a budget rebuild an unmoved camera once between them.
	if (Budget)
		Budget->refreshCamera(ActiveCamera);
	else
	{
		NodeView::placeNow(ActiveCamera);
		ActiveCamera->render();
	}
}

bool ImposterManager::isRefreshDue() const
{
	// Unsigned difference: correct across the timer's wrap at 2^32.
	return Timer->getTime() - LastRefreshTime > RefreshInterval;
}

bool ImposterManager::hasRenderTarget() const
{
	return Store && Store->canCapture();
}

video::ITexture* ImposterManager::getRenderTarget() const
{
	return Store ? Store->getTexture() : 0;
}

ImposterPage* ImposterManager::getPage() const
{
	return Store ? Store->getPage() : 0;
}

core::rect<s32> ImposterManager::getTile() const
{
	const AtlasTile* tile = dynamic_cast<const AtlasTile*>(Store.get());
	return tile ? tile->getTile() : core::rect<s32>();
}

core::dimension2du ImposterManager::viewPortSize() const
{
	const core::rect<s32>& viewPort = Driver->getViewPort();
	return core::dimension2du(u32(viewPort.getWidth()), u32(viewPort.getHeight()));
}
