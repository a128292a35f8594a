#pragma once

#include <irrlicht.h>

#include "LlvmpipeWorkaround.h"

class CaptureBudget;
class Imposter;
class ImposterAtlas;
class ImposterPage;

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
again (to blue, unless setCaptureClearColor says otherwise), so it must come
before anything of the frame is drawn.

Needs a driver that renders into textures; without one, or when the driver
refuses to make the render target, the node is always shown as itself: see
hasRenderTarget(). So it is while the active camera is orthographic, and while
any corner of the node's box lies behind the eye or nearer than the camera's
near value: no picture on a quad in front of the eye would show it. A
picture is shown only for the camera it was taken for: once another camera is
the active one, the node is shown as itself until its picture from that camera
is taken, in the first frame that may.

The manager holds a reference on the tracked node, as the engine's animators
hold one on theirs, from addNode() until the node is replaced or the manager
deleted: a node the user removes from the scene stays valid for the manager,
which then shows it as itself and takes no picture of it (a node out of the
scene is drawn by nobody, nor is its imposter). It also holds the reference
that creating the imposter gave, and one on the capture camera and the render
target it made. Deleting the manager gives all of them back: the tracked node
is shown again, the imposter and the capture camera are removed from the
scene and the render target from the driver. Nobody drops anything by hand.
The device must outlive the manager.

Each manager stands for one node, and a scene may hold any number of them,
each with its own node. Each costs a camera scene node, for its captures, and
a 256 x 256 A8R8G8B8 render target (256 KiB of texture); the engine's OpenGL
driver gives every render target of one size the same depth buffer, so the
managers share one 256 x 256 depth buffer between them.

Managers that share a CaptureBudget retake their pictures by how wrong they
look (getPictureError), not by the clock, within a time limit a frame: see
CaptureBudget.h. A lone manager gets that too, with a budget of its own.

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
	static constexpr irr::u32 RenderTargetSize = 256;

	//! The picture error of a node with no picture to show: larger than any other.
	static constexpr irr::f32 NoPicture = 3.4e38f;

	//! Adds the capture camera and the render target "Imposter256RTT".
	/** The scene's active camera, the user's, stays the active one. When the
	driver already holds a texture of that name, as it does once another
	manager was made, the render target is "Imposter256RTT-N", N the driver's
	texture count, or a larger number when that name is taken too (the second
	manager of a scene whose only other texture is the engine's built-in font
	gets "-2", the third "-3"). Without render targets, or when the driver
	refuses this one, it logs one warning through the device's logger, and
	keeps no capture camera.
	\param device The device whose scene the manager works in.
	\param budget If not null, the capture budget this manager shares with
	the scene's other managers; it must outlive the manager. Without one the
	manager captures whenever its picture is due and its node in view; with
	one, it asks the budget, which takes the picture in captureQueued(). When
	the budget is an ImposterAtlas, the manager makes neither the capture
	camera nor the render target, and logs nothing: the atlas does. */
	explicit ImposterManager(irr::IrrlichtDevice* device, CaptureBudget* budget = 0);

	//! Leaves the capture budget, if any, and gives back all it holds.
	/** The tracked node is shown as itself again, if an imposter stood for
	it, and released; the imposter, removed from the scene, is released too,
	the capture camera removed from the scene and the render target from the
	driver. */
	~ImposterManager();

	//! Makes node the tracked node, replacing any earlier one; null tracks none.
	/** The manager holds a reference on the node until it is replaced or the
	manager deleted. Once an imposter exists for another node, that node is
	shown as itself again and its imposter is removed from the scene and
	released (a pointer from getImposter() then no longer holds); the new node
	gets an imposter of its own in its first far frame that sees it, whatever
	the time since the last capture. */
	void addNode(irr::scene::ISceneNode* node);

	//! Chooses between mesh and imposter for this frame by camera distance.
	/** Without a budget a far node's picture is retaken once RefreshInterval
	has passed, in the first frame that sees the node. With a budget a far
	node in view asks it for a picture, which CaptureBudget::captureQueued
	takes or leaves for a later frame; the node meanwhile stays shown as it
	was, except that a picture still within the budget's error threshold is
	shown again at once when the camera comes back from near. Does nothing
	until a node is registered, nor while the scene has no active camera. A
	node out of the scene, without a parent, is shown as itself. */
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
	which the capture gives back as it found it; the capture's clear of the
	window keeps to that viewport when it is not the whole window, so that
	what other viewports of the frame drew stays.

	The picture is taken through that camera's own view, with a frustum
	from its eye cut to the refitted quad (off-axis when the node is off the
	screen centre) and a depth range just around the node's box, and without
	the node's debug data: it is what the user sees through the quad, and
	stays so on the quad while the user only turns. The capture camera takes
	the active camera's position, far value and projection, and the up vector
	that camera renders with. Leaves the imposter shown and the tracked
	node hidden. When the refit gives no usable view volume (the box is
	degenerate on screen), or the tracked node's box is a point or a line,
	with nothing a picture could show, it takes no picture and shows the
	tracked node instead. On Mesa's llvmpipe, and only there, it waits for the
	picture to be drawn before it switches back to the window, then queues
	three one-pixel clears of the window, so that no later frame waits for the
	picture again; elsewhere the capture queues its drawing and goes on. */
	void refreshImposter(Imposter* imposter);

	//! The imposter, or null until the first capture creates it.
	/** That is the first far frame that sees the node and, with a budget, is
	granted a capture. The pointer holds while the manager lives and tracks
	the same node: the manager keeps the reference creating the imposter gave
	it, and gives it back, the imposter removed from the scene, when the node
	is replaced or the manager deleted. */
	Imposter* getImposter() const { return CurrentImposter; }

	//! The texture the pictures are taken into, or null without render targets.
	/** With an atlas, the page of the picture's tile, null without one. */
	irr::video::ITexture* getRenderTarget() const;

	//! Whether the manager has a render target to take pictures into.
	/** False when the driver renders into no textures (EVDF_RENDER_TO_TARGET)
	or refused to make the render target: the node is then always shown as
	itself, and the constructor logged why. With an atlas, whether the atlas
	can take pictures. */
	bool hasRenderTarget() const;

	//! With an atlas, the page holding the picture's tile, or null; null without an atlas.
	ImposterPage* getPage() const { return TilePage; }

	//! The picture's tile in getPage()'s texture, texels from its top left; meaningful with a page.
	const irr::core::rect<irr::s32>& getTile() const { return Tile; }

	//! Sets the colour a capture clears the window to after its picture.
	/** The picture's background takes its red, green and blue, with alpha 0.
	The default, pure blue (alpha 0, red 0, green 0, blue 255), makes every
	frame with a capture show a blue background. Set it to the frame loop's
	own clear colour to hide the capture's clear, as a scene that captures in
	most frames needs. */
	void setCaptureClearColor(irr::video::SColor color);

	//! Pictures taken so far, failed refits included.
	irr::u32 getCaptureCount() const { return CaptureCount; }

	//! Whether the imposter has a picture of the node to show: the last capture drew one.
	/** False before the first capture, and after a refit that found no usable
	view volume; a picture stays one while the camera is near. */
	bool hasPicture() const { return HasPicture; }

	//! How wrong the picture looks from the active camera now, in pixels.
	/** The larger of two: the farthest that a corner of the node's box, where
	the node stands now, lies on screen from where the picture on the quad
	shows it (the parallax of the eye's move since the capture, or the node's
	own move); and half the change of the node's size on screen by the change
	of its distance from the eye, which stretches the picture's texels (with
	an atlas, a node that grew past its tile has grown at least as much since
	its capture, and its retake takes a larger tile). Zero
	right after a capture, and while the user only turns: the eye is where the
	picture was taken from. NoPicture without a picture, or when a corner was
	or is behind the eye. Brings the active camera up to date first, as its
	render would. */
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
	friend class CaptureBudget;
	friend class ImposterAtlas;

	//! Gives the tracked node back as itself, and the imposter's reference, removing it from the scene.
	void releaseImposter();
	bool isFar() const;
	bool isRefreshDue() const;
	bool canCapture() const;
	//! Rebuilds the user's camera's position and matrices, as its render would.
	void refreshCamera();
	//! Whether any of the tracked node's transformed box lies in the user's view frustum.
	bool isInView() const;
	//! The same for the box's corners, as boxCorners gives them.
	bool isInView(const irr::core::vector3df (&corners)[8]) const;
	//! Whether a picture can show the node: a perspective camera, and the whole box beyond its near plane.
	bool canBePictured() const;
	//! Drops the picture, taken for another camera: the node is shown, and retaken when it may be.
	void forgetPicture();
	void showMesh();
	//! Asks the budget for a picture, when the node is in view and the picture due or wrong.
	void askBudget();
	//! Refits and draws the picture into the render target, left bound; false when no picture is possible.
	bool beginPicture(Imposter* imposter);
	//! For the budget's batch: makes the imposter if need be, then beginPicture and back to the window uncleared.
	/** \param drawnBefore Pictures the batch drew before this one. */
	bool drawPicture(irr::u32 drawnBefore);
	//! The window as target again, cleared to the capture's colour; on llvmpipe after the pictures are drawn.
	void returnToWindow();
	//! The camera the pictures are taken through: the atlas's, or the manager's own.
	irr::scene::ICameraSceneNode* captureCamera() const;
	//! With an atlas, a tile that holds a picture size pixels across, the one held if it is of that side.
	bool takeTile(irr::f32 size);
	//! With an atlas, gives back the tile held, if any.
	void releaseTile();
	//! Makes the render target the picture's, its viewport the picture's part and clears that part.
	void bindPictureTarget(irr::video::SColor background);
	//! The atlas takes back the tile: no picture to show.
	void evictPicture();
	//! Puts the picture on the imposter and shows it in the node's place.
	void showPicture();
	//! Keeps what the picture error is measured against: where the picture shows the box's corners.
	void recordPicture(const Imposter& imposter, const irr::core::vector3df (&corners)[8]);
	//! getPictureError with the camera already current.
	irr::f32 pictureError(const irr::core::vector3df (&corners)[8]) const;
	//! The tracked node's box corners where the node stands, its children in the picture included.
	void boxCorners(irr::core::vector3df (&corners)[8]) const;
	//! Draws node and its descendants in the picture, without their debug data.
	void renderPicture(irr::scene::ISceneNode* node);
	//! The size of the driver's current viewport, the screen the fit and the error are in.
	irr::core::dimension2du viewPortSize() const;
	//! Makes WindowViewPort the driver's viewport again, after a render target.
	void restoreViewPort();
	//! Clears colour and depth within WindowViewPort alone, on the OpenGL driver.
	void clearViewPort();
	//! The active camera's projection after its view, world to clip space.
	irr::core::matrix4 screenProjection() const;
	//! Larger side, in pixels, of the screen rectangle around the corners; 0 when one is behind the eye.
	irr::f32 screenSize(const irr::core::vector3df (&corners)[8]) const;
	//! On llvmpipe, waits for all queued work, so that every scene slot is idle.
	void finishQueuedWork();
	//! On llvmpipe, has every scene slot a capture may have used taken by the window again.
	/** Right after finishQueuedWork and the switch back to the window, whose
	clear is then the one piece of queued work. */
	void releaseCaptureScenes();

	irr::video::IVideoDriver* Driver;
	irr::scene::ISceneManager* SceneManager;
	//! Holds the reference creating it gave, until the node is replaced or the manager deleted.
	Imposter* CurrentImposter;
	bool RenderTargetSupported;
	//! Grabbed, so that the user may remove it from the scene at any time.
	irr::scene::ISceneNode* TrackedNode;
	//! Grabbed, and removed from the driver by the destructor.
	irr::video::ITexture* RenderTarget256;
	irr::scene::ICameraSceneNode* ActiveCamera;
	//! Grabbed, and removed from the scene by the destructor.
	irr::scene::ICameraSceneNode* ImposterCamera;
	irr::ITimer* Timer;
	//! The capture's waits for the driver and its reclaimed scene slots, on llvmpipe alone.
	LlvmpipeWorkaround Llvmpipe;
	//! Timer time at which the latest capture began.
	irr::u32 LastRefreshTime;
	//! Shared with the scene's other managers, or null; not owned.
	CaptureBudget* Budget;
	//! The budget, when it is an atlas; null otherwise.
	ImposterAtlas* Atlas;
	//! With an atlas: the page holding the picture's tile, or null, and the tile.
	ImposterPage* TilePage;
	irr::core::rect<irr::s32> Tile;
	//! This manager's place among the atlas's holders of a tile.
	irr::u32 HolderIndex;
	//! The budget's latest frame in which the node was far and in view.
	irr::u32 LastWantedFrame;
	//! What a capture clears the window to, and with alpha 0 the picture's background.
	irr::video::SColor CaptureClearColor;
	irr::u32 CaptureCount;
	bool HasPicture;
	//! Whether the latest capture found no picture to take: the refit's view volume was unusable.
	bool PictureFailed;
	//! Whether every corner of the box lay in front of the eye at the capture.
	bool PictureInFront;
	//! Where the latest picture shows the eight box corners: on the quad, in world coordinates.
	irr::core::vector3df PicturePoints[8];
	//! The box centre's distance from the eye at the latest capture.
	irr::f32 PictureDistance;
	//! The node's size on screen at the latest capture, pixels.
	irr::f32 PictureSize;
	//! The camera the latest picture was taken for; not held.
	irr::scene::ICameraSceneNode* PictureCamera;
	//! The driver's viewport when the picture being drawn was fitted, given back after it.
	irr::core::rect<irr::s32> WindowViewPort;
	//! Whether the capture's clear of the window keeps to a viewport smaller than the window.
	bool ClearsViewPortOnly;
	//! The budget's frames in which this manager's current wait began, and its latest request.
	irr::u32 FirstAskedFrame;
	irr::u32 LastAskedFrame;
	//! LastAskedFrame of a manager not waiting: no frame follows it.
	static constexpr irr::u32 NotAsked = ~0u - 1;
};
