#pragma once

#include <memory>

#include <irrlicht.h>

#include "CaptureBudget.h"
#include "CapturePass.h"
#include "LlvmpipeWorkaround.h"
#include "NodePlacement.h"
#include "OwnRenderTarget.h"
#include "PictureRecord.h"

class Imposter;
class ImposterAtlas;
class ImposterPage;
class NodeView;
class PictureStore;

//! Shows one node as itself when the camera is near, as an imposter when far.
/** Beyond FarDistance the tracked node is hidden and an Imposter drawn in its
place; its picture is retaken from the user's viewpoint whenever more than
RefreshInterval milliseconds have passed since the previous one began (or,
with a CaptureBudget, when the picture looks wrong: see below).
Within FarDistance the node itself is shown again. While the node is wholly
outside the user's view, no picture is taken: a capture that falls due then
waits for the first far frame that sees the node again, and the imposter keeps
its last picture meanwhile (off-screen, it is culled).

Call update() once per frame, after IVideoDriver::beginScene and before
ISceneManager::drawAll: a capture renders off-screen and clears the window
(or the render target the program has bound) again, to blue unless
setCaptureClearColor says otherwise, so it must come before anything of the
frame is drawn.

The pieces it is made of, each in its own file: a PictureRecord (what the
picture was taken from, and its error), a NodeView (how the camera sees the
node this frame), a PictureStore (its own render target, OwnRenderTarget, or
a tile of an atlas, AtlasTile) and a CapturePass (the off-screen drawing).

Needs a driver that renders into textures; without one, or when the driver
refuses to make the render target, the node is always shown as itself: see
hasRenderTarget(). So it is while the active camera is orthographic, and while
any corner of the node's box lies behind the eye or nearer than the camera's
near value: no picture on a quad in front of the eye would show it. So it is
too while the node, or a shown node below it, is one the scene alone can draw
(NodeView::needsTheScene): a light (a lamp the node holds), which lights
nothing from below a hidden node, a shadow volume, or a terrain.

A picture is shown only for the camera it was taken for. A second view of
the frame through another camera (a minimap, a mirror, the other half of a
split screen) draws the node as itself, whether or not the manager is updated
for it, and keeps the picture for its own camera: it is retaken for another
camera only once that camera is the one of two updates in a row, as after a
switch of the active camera.

The node's visibility stays the user's. A node the user hides, or one whose
parent chain to the scene's root is hidden or broken, gets no imposter and
is drawn by nobody, near or far; the manager sees the user's change in its
next update. While the imposter stands for it the node's own flag is false,
the manager's doing, and given back true when the node is shown again; to
hide the node from then on, hide it (a setVisible(false) then changes nothing
the manager can see, so hide its parent, or remove it) or addNode(0) first.
The imposter stays a sibling of the node, whatever parent the node moves to.
While it stands for the node, the node keeps living: the scene animates no
hidden node, so each update brings the node's absolute transformation up to
date (the program may move it, or its parent, at any time), runs its
animators and its descendants' on the device's time, as drawAll would, and an
animated mesh plays on.

The manager holds a reference on the device, so that it may outlive the
user's device->drop(), and on the tracked node from addNode() until the node
is replaced or the manager deleted: a node the user removes from the scene
stays valid for the manager, which then shows it as itself and takes no
picture of it. It also holds the reference that creating the imposter gave,
and one on the capture camera and the render target it made. Deleting the
manager gives all of them back: the tracked node is shown again, the
imposter and the capture camera are removed from the scene and the render
target from the driver. Nobody drops anything by hand. Managers cannot be
copied.

Each manager stands for one node, and a scene may hold any number of them,
each with its own node, even on a node under another's. Each costs a camera
scene node, for its captures, and a 256 x 256 A8R8G8B8 render target (256 KiB
of texture); the engine's OpenGL driver gives every render target of one
size the same depth buffer, so the managers share one 256 x 256 depth buffer
between them.

Managers that share a CaptureBudget retake their pictures by how wrong they
look (getPictureError), not by the clock, within a time limit a frame: see
CaptureBudget.h. A picture also looks wrong once its node's looks change:
its animation, materials, or the lights on it (setLooksWatch). A budget
deleted before its managers detaches them. CaptureBudget::updateManagers
updates all of a budget's managers in one pass, as their update()s would,
running an update only where the record the last one left cannot say that
it would change nothing (UpdatePass).

Managers that share an ImposterAtlas, a capture budget that is more, make no
capture camera and no render target of their own: the atlas's camera takes
every picture, into a tile of one of its pages, sized to the node on screen,
and each page draws all its imposters in one draw call: see ImposterAtlas.h. */
class ImposterManager
{
public:
	//! Beyond this distance from the camera the imposter is used.
	static constexpr irr::f32 FarDistance = 5000.f;

	//! Without a budget, a picture is retaken once more than this many milliseconds have passed.
	static constexpr irr::u32 RefreshInterval = 2000;

	//! Side of the square render target the pictures are taken into.
	static constexpr irr::u32 RenderTargetSize = OwnRenderTarget::Size;

	//! The picture error of a node with no picture to show: larger than any other.
	static constexpr irr::f32 NoPicture = PictureRecord::NoPicture;

	//! What, besides its box's move, makes a picture shared with a budget stale.
	enum E_LOOKS_WATCH
	{
		//! A change of its looks the manager sees: the node's subtree moving
		//! within it, an animated mesh playing, materials, lights or fog
		//! (NodeLooks). The default.
		ELW_AUTOMATIC,
		//! The age of the picture: stale once RefreshInterval has passed, for
		//! a node whose changes nobody reports.
		ELW_EVERY_INTERVAL,
		//! Nothing: only its box's move, and invalidatePicture().
		ELW_NEVER
	};

	//! With a budget, a far node's looks are compared with its capture's in one frame of this many.
	/** Staggered by the managers' handles, so that a frame sums up the looks
	of a quarter of the far nodes in view: a digest costs about twice a far
	frame's whole decision. A change is seen within that many frames, 67 ms
	at 60 frames a second. */
	static constexpr irr::u32 LooksCheckFrames = 4;

	//! Adds the capture camera and the render target "Imposter256RTT".
	/** The scene's active camera, the user's, stays the active one. When the
	driver already holds a texture of that name, as it does once another
	manager was made, the render target is "Imposter256RTT-N" (see
	OwnRenderTarget). Without render targets, or when the driver refuses this
	one, it logs one warning through the device's logger, and keeps no
	capture camera.
	\param device The device whose scene the manager works in; held.
	\param budget If not null, the capture budget this manager shares with
	the scene's other managers. Without one the manager captures whenever its
	picture is due and its node in view; with one, it asks the budget, which
	takes the picture in captureQueued(). When the budget is an ImposterAtlas,
	the manager makes neither the capture camera nor the render target, and
	logs nothing: the atlas does. */
	explicit ImposterManager(irr::IrrlichtDevice* device, CaptureBudget* budget = 0);

	//! Leaves the capture budget, if any, and gives back all it holds.
	/** The tracked node is shown as itself again, if an imposter stood for
	it, and released; the imposter, removed from the scene, is released too,
	the capture camera removed from the scene and the render target from the
	driver. */
	~ImposterManager();

	ImposterManager(const ImposterManager&) = delete;
	ImposterManager& operator=(const ImposterManager&) = delete;

	//! Makes node the tracked node, replacing any earlier one; null tracks none.
	/** The manager holds a reference on the node until it is replaced or the
	manager deleted. Once an imposter exists for another node, that node is
	shown as itself again and its imposter is removed from the scene and
	released (a pointer from getImposter() then no longer holds); a request
	for a picture of it this frame is withdrawn. The new node gets an
	imposter of its own in its first far frame that sees it, whatever the
	time since the last capture. */
	void addNode(irr::scene::ISceneNode* node);

	//! Chooses between mesh and imposter for this frame by camera distance.
	/** The distance is that of the active camera where it stands now, even
	moved since it last rendered. Without a budget a far node's picture is
	retaken once RefreshInterval has passed, in the first frame that sees
	the node. With a budget a far node in view asks it for a picture, which
	CaptureBudget::captureQueued takes or leaves for a later frame; the node
	meanwhile stays shown as it was, except that a picture still within the
	budget's error threshold is shown again at once when the camera comes
	back from near. Does nothing until a node is registered, nor while the
	scene has no active camera. */
	void update();

	//! Makes node the tracked node, creates its imposter and takes its first picture.
	/** As addNode(node), then as refreshImposter() on the imposter. When an
	imposter for node exists already, only its picture is retaken: a node
	has one imposter. Does nothing, leaving the node and any imposter as they
	are, with a null node, without render targets (the node is then always
	shown as itself), or while the scene has no active camera. */
	void createImposter(irr::scene::ISceneNode* node);

	//! Refits the imposter and retakes its picture from the active camera.
	/** Does nothing unless imposter is this manager's own, getImposter(), the
	manager has a render target and the scene an active camera: a null
	imposter, or another manager's, is left as it is.

	The fit and the picture's framing are in the driver's current viewport,
	which the capture gives back as it found it, with the program's render
	target and the active camera; the capture's clear of the window keeps to
	that viewport when it is not the whole window, so that what other
	viewports of the frame drew stays (see CapturePass).

	The picture is taken through that camera's own view, cut to the refitted
	quad, and without the nodes' debug data: it is what the user sees
	through the quad, and stays so on the quad while the user only turns.
	Leaves the imposter shown and the tracked node hidden. When the refit
	gives no usable view volume (the box is degenerate on screen), or the
	tracked node's box is a point or a line, with nothing a picture could
	show, it takes no picture and shows the tracked node instead. */
	void refreshImposter(Imposter* imposter);

	//! Says the node's looks changed in a way the manager cannot see: its picture is retaken.
	/** As soon as a frame may: the next update that sees the node far, even
	within RefreshInterval, without a budget; with one, as a picture stale
	by its looks, under the budget's limits. A texture drawn into, or a
	mesh's vertices edited in place, are such changes. */
	void invalidatePicture();

	//! Chooses what makes a picture stale besides its box's move, with a budget; ELW_AUTOMATIC unless set.
	/** Without a budget the picture is retaken every RefreshInterval, whatever this says. */
	void setLooksWatch(E_LOOKS_WATCH watch);
	E_LOOKS_WATCH getLooksWatch() const { return LooksWatch; }

	//! Gives back the picture, and its tile with an atlas: the node is shown as itself until its next picture.
	/** The atlas calls it to take back the tile of a node long out of view. */
	void dropPicture();

	//! The imposter, or null until the first capture creates it.
	/** That is the first far frame that sees the node and, with a budget, is
	granted a capture. The pointer holds while the manager lives and tracks
	the same node: the manager keeps the reference creating the imposter gave
	it, and gives it back, the imposter removed from the scene, when the node
	is replaced or the manager deleted. With an atlas it is still the node's
	own imposter, its quad fitted and its picture shown as alone, but no node
	of the scene: its page (getPage) holds, culls and draws it, so that a
	city's scene pass meets one node a page, not one a building. Its
	visibility still says whether it stands for the node. */
	Imposter* getImposter() const { return CurrentImposter; }

	//! The texture the pictures are taken into, or null without render targets.
	/** With an atlas, the page of the picture's tile, null without one. */
	irr::video::ITexture* getRenderTarget() const;

	//! Whether the manager has a render target to take pictures into.
	/** False when the driver renders into no textures (EVDF_RENDER_TO_TARGET)
	or refused to make the render target: the node is then always shown as
	itself, and the constructor logged why. With an atlas, whether the atlas
	can take pictures; false once the atlas is deleted. */
	bool hasRenderTarget() const;

	//! With an atlas, the page holding the picture's tile, or null; null without an atlas.
	ImposterPage* getPage() const;

	//! The picture's tile in getPage()'s texture, texels from its top left; meaningful with a page.
	irr::core::rect<irr::s32> getTile() const;

	//! Sets the colour a capture clears the window to after its picture.
	/** The picture's background takes its red, green and blue, with alpha 0.
	The default, pure blue (alpha 0, red 0, green 0, blue 255), makes every
	frame with a capture show a blue background. Set it to the frame loop's
	own clear colour to hide the capture's clear, as a scene that captures in
	most frames needs. */
	void setCaptureClearColor(irr::video::SColor color) { CaptureClearColor = color; }
	irr::video::SColor getCaptureClearColor() const { return CaptureClearColor; }

	//! Pictures taken so far, failed refits included.
	irr::u32 getCaptureCount() const { return CaptureCount; }

	//! Whether the imposter has a picture of the node to show: the last capture drew one.
	/** False before the first capture, and after a refit that found no usable
	view volume; a picture stays one while the camera is near. */
	bool hasPicture() const { return Picture.exists(); }

	//! How wrong the picture looks from the active camera now, in pixels.
	/** See PictureRecord::error. Zero right after a capture, and while the
	user only turns: the eye is where the picture was taken from. NoPicture
	without a picture, or when a corner was or is behind the eye. Brings the
	active camera up to date first, as its render would. A change of the
	node's looks is not an error: see setLooksWatch. */
	irr::f32 getPictureError();

	//! Timer time at which the latest capture began.
	irr::u32 getLastRefreshTime() const { return LastRefreshTime; }

	//! How often a capture on llvmpipe cleared the window again for its scene slots.
	/** A capture's one-pixel clears take their slots only while the window's
	clear still runs; when it had already finished, the capture waits and
	clears the window again, at most twice. Each retry costs a wait. */
	irr::u32 getSceneReleaseRetries() const { return Llvmpipe.getRetries(); }

	//! Captures whose one-pixel clears missed their slots on every attempt.
	/** Later imposter frames may then wait for the picture's drawing again. */
	irr::u32 getSceneReleaseGiveUps() const { return Llvmpipe.getGiveUps(); }

private:
	// The budget runs its members' captures in one batch, through the steps
	// below, and detaches its members when it goes first; they are not for
	// users, hence the friend. It writes none of the manager's fields.
	friend class CaptureBudget;

	//! The pass a budget's batch may run through: this manager's.
	CapturePass& getCapturePass() { return Pass; }
	//! Makes the imposter if need be, fits it and draws its picture in pass; false when no picture is possible.
	/** \param asked Whether for the request of this frame's update, which the camera active now must have been judged by. */
	bool drawPicture(CapturePass& pass, bool asked);
	//! Puts the picture just drawn on the imposter and shows it in the node's place.
	void showPicture();
	//! The budget goes away: alone from now on, and without pictures when the atlas kept them.
	void leaveBudget();
	//! Whether a frame the budget's pass judged steady stays so by the looks: checked as the update checks them.
	bool staysSteady();
	//! Leaves a record with the budget's pass: this update found nothing to do.
	/** Only for a node the pass can judge: no animators, no descendants, no animated mesh, no matrix of its own. */
	void leaveSteady(const NodeView& view, bool inView);
	//! Drops that record: something changed that only the update can judge.
	void unsteady();

	bool isRefreshDue() const;
	//! Rebuilds the user's camera's position and matrices, as its render would.
	void refreshCamera();
	//! Whether the user shows the node: its flag, unless the manager itself hid it.
	bool isShownByUser();
	//! While the imposter stands for the node, runs the animators the scene skips for it.
	void keepAlive();
	//! Keeps the imposter a sibling of the node, whatever parent the node has now.
	void followNode();
	//! Asks the budget for a picture, when the node is in view and the picture due or wrong.
	void askBudget(const NodeView& view);
	//! Whether the picture's looks are stale, as LooksWatch judges them; remembered until the next capture.
	bool looksChanged(const NodeView& view);
	//! How many frames apart the looks are compared: 1 by the clock, LooksCheckFrames by their digest, 0 never.
	irr::u32 looksEvery() const;
	//! The digest of the node's looks now (NodeLooks), in this frame's lights.
	irr::u64 looksNow(const NodeView& view);
	//! Queues this frame's request with the budget, judged for the active camera.
	void ask(CaptureBudget::E_REQUEST request, irr::f32 priority);
	//! The picture's error as the active camera sees the view now.
	/** \param size If not null, set to the node's larger side on screen now. */
	irr::f32 pictureError(const NodeView& view, irr::f32* size = 0) const;
	//! Drops the picture, taken for another camera: the node is shown, and retaken when it may be.
	void forgetPicture();
	//! Makes the imposter, if there is none: in the scene beside the node, or, in an atlas, out of it.
	void makeImposter();
	//! Gives the tracked node back as itself, and the imposter's reference, removing it from the scene.
	void releaseImposter();
	void showMesh();
	void showImposter();
	//! The size of the driver's current viewport, the screen the fit and the error are in.
	irr::core::dimension2du viewPortSize() const;

	//! Grabbed: the device outlives the manager, whenever the user drops it.
	irr::IrrlichtDevice* Device;
	irr::video::IVideoDriver* Driver;
	irr::scene::ISceneManager* SceneManager;
	irr::ITimer* Timer;
	bool RenderTargetSupported;
	//! Grabbed, so that the user may remove it from the scene at any time.
	irr::scene::ISceneNode* TrackedNode;
	//! Holds the reference creating it gave, until the node is replaced or the manager deleted.
	Imposter* CurrentImposter;
	//! The active camera of this update; not held.
	irr::scene::ICameraSceneNode* ActiveCamera;
	//! The active camera of the previous update, compared only; not held.
	const irr::scene::ICameraSceneNode* LastUpdateCamera;
	//! The camera the latest request to the budget was judged for, compared only; not held.
	const irr::scene::ICameraSceneNode* AskedCamera;
	//! Shared with the scene's other managers, or null; not owned. Detaches this manager if deleted first.
	CaptureBudget* Budget;
	//! This manager's handle among the budget's members.
	irr::u32 Member;
	//! Where the pictures are kept: the manager's own render target, or an atlas tile; null without either.
	std::unique_ptr<PictureStore> Store;
	//! What the latest picture was taken from; empty without one.
	PictureRecord Picture;
	//! The capture's waits for the driver and its reclaimed scene slots, on llvmpipe alone.
	LlvmpipeWorkaround Llvmpipe;
	CapturePass Pass;
	//! Timer time at which the latest capture began.
	irr::u32 LastRefreshTime;
	//! What a capture clears the window to, and with alpha 0 the picture's background.
	irr::video::SColor CaptureClearColor;
	irr::u32 CaptureCount;
	//! Whether the latest capture found no picture to take: the refit's view volume was unusable.
	bool PictureFailed;
	//! Whether the node's flag is false by the manager's doing: its imposter stands for it.
	bool HidNode;
	//! Where the hidden node was last brought up to date.
	NodePlacement Placement;
	//! Whether an atlas's page draws the imposter, which is then no node of the scene.
	bool PageDrawn;
	E_LOOKS_WATCH LooksWatch;
	//! The node's looks at the latest capture, with a budget (NodeLooks).
	irr::u64 Looks;
	//! Whether the picture's looks were found stale since the latest capture.
	bool LooksStale;
};
