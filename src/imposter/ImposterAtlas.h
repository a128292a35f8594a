#pragma once

#include <vector>

#include <irrlicht.h>

#include "CaptureBudget.h"

class AtlasTile;
class ImposterPage;

//! A capture budget whose managers share one capture camera and keep their pictures in atlas pages.
/** For a scene of many imposters. Used as a CaptureBudget is, and it is one:

	ImposterAtlas atlas(device);
	ImposterManager* manager = new ImposterManager(device, &atlas);
	...
	driver->beginScene(true, true, clearColor);
	atlas.beginFrame();
	atlas.updateManagers();                    // each one's update(), in one pass
	atlas.captureQueued();                     // takes this frame's pictures, into tiles
	smgr->drawAll();                           // one draw call a page

The managers of an atlas make no capture camera and no render target of
their own. Each capture takes its picture into a tile of a page, a square
render target of getPageSize() texels a side (A8R8G8B8, 4 MiB at the default
1024; the engine's OpenGL driver gives every render target of one size the
same depth buffer, so the pages share one): the smallest tile, a power of
two from 32 to 512 texels (ImposterPage), that holds the node's rectangle on
screen a texel a pixel, and a texel of border around it (AtlasTile). The
picture lies on the screen's pixels texel for texel, so that right after its
capture it shows each pixel as the node would, at any size. A node that
grows on screen, by a move nearer, a zoom or a larger viewport, spreads
its texels over more pixels: past PictureRecord::StretchMargin pixels a
texel its picture error counts the blur (ImposterManager::getPictureError),
and its next capture takes a larger tile. One that shrinks well within a
smaller tile moves there when a frame has time. A capture clears its own
tile alone.

Each page is a scene node that draws the quads of all its imposters in one
draw call a frame. The imposters are not nodes of the scene: the page keeps a
copy of each quad in one array, culls them itself, by the sphere around each
against the view's planes, and the scene's pass meets one node a page.

A page is added when no page has a free tile of the side a capture asks
for, and no tile of a node long out of view could be taken back first: the
tile of a node that has not been far and in view for EvictAfterFrames frames
is evicted. That node then has no picture, and gets a first picture when it
is seen again. Pages are kept until the atlas is deleted; a page that the
scene lost to its clear() joins its root again at its next capture.

Needs the OpenGL driver with render targets (canCapture). Without them, or
when the driver refuses a page, the atlas logs one warning, and a node
without a picture is shown as itself.

The atlas holds a reference on the device, so it may outlive the user's
device->drop(). Deleted before its managers, it detaches them first, as a
CaptureBudget does: their nodes are shown as themselves, and they take no
more pictures. */
class ImposterAtlas : public CaptureBudget
{
public:
	//! Side of a page, in texels.
	static constexpr irr::u32 DefaultPageSize = 1024;
	static constexpr irr::u32 MostPageSize = 4096;

	//! A tile whose node was not far and in view for this many frames may be taken back.
	static constexpr irr::u32 EvictAfterFrames = 300;

	//! Adds the capture camera; the scene's active camera stays the active one.
	/** \param pageSize Side of a page: a multiple of ImposterPage::LargestTile (512), up to
	MostPageSize; another is rounded down to one, within that range. */
	explicit ImposterAtlas(irr::IrrlichtDevice* device, irr::u32 pageSize = DefaultPageSize);

	//! Detaches its managers; removes the pages and the capture camera from the scene, the pages' textures from the driver.
	virtual ~ImposterAtlas();

	ImposterAtlas(const ImposterAtlas&) = delete;
	ImposterAtlas& operator=(const ImposterAtlas&) = delete;

	//! Whether pictures can be taken: the OpenGL driver, rendering into textures.
	bool canCapture() const { return CaptureCamera != 0; }

	//! The camera every capture of the atlas renders through, or null when canCapture is false.
	irr::scene::ICameraSceneNode* getCaptureCamera() const { return CaptureCamera; }

	irr::u32 getPageSize() const { return PageSize; }
	irr::u32 getPageCount() const { return irr::u32(Pages.size()); }
	ImposterPage* getPage(irr::u32 index) const { return Pages[index]; }

	//! Tiles held by managers, over all pages.
	irr::u32 getTileCount() const;

	//! Bytes of texture those tiles cover, at four a texel.
	irr::u64 getTileBytes() const;

	//! Tiles taken back from nodes long out of view, so far.
	irr::u32 getEvictions() const { return Evictions; }

	//! Draw calls the pages made so far.
	irr::u32 getDrawCount() const;

	//! The driver the pages belong to.
	irr::video::IVideoDriver* getDriver() const { return Driver; }

	//! A free tile for a picture texels across, for lease, evicting or adding a page if need be.
	/** The lease (AtlasTile) calls it; so does giveBack.
	\param tile Set to the tile's texels in the page.
	\return The page, or null when no page has one and none can be added. */
	ImposterPage* takeTile(AtlasTile* lease, irr::u32 texels, irr::core::rect<irr::s32>& tile);

	//! Gives back a tile takeTile gave lease.
	void giveBack(AtlasTile* lease, ImposterPage* page, const irr::core::rect<irr::s32>& tile);

	//! Puts a page the scene lost back under its root, where the scene draws it.
	/** A scene's clear() or its root's removeAll() takes the pages out of it
	with every other node, while the atlas goes on taking pictures into
	them, as for the next level of a game; a lease calls this at each
	capture. */
	void keepInScene(ImposterPage* page);

private:
	//! A free tile of any page, without evicting or adding a page.
	ImposterPage* allocate(irr::u32 texels, irr::core::rect<irr::s32>& tile);
	//! Takes back the tiles of nodes long out of view; whether any was.
	bool evictStale();
	//! A new, empty page, or null when the driver refuses its render target.
	ImposterPage* addPage();

	//! Grabbed: the device outlives the atlas, whenever the user drops it.
	irr::IrrlichtDevice* Device;
	irr::video::IVideoDriver* Driver;
	irr::scene::ISceneManager* SceneManager;
	irr::ILogger* Logger;
	irr::u32 PageSize;
	//! Grabbed, and removed from the scene by the destructor.
	irr::scene::ICameraSceneNode* CaptureCamera;
	//! Held, and removed from the scene, their textures from the driver, by the destructor.
	std::vector<ImposterPage*> Pages;
	//! The leases holding a tile.
	std::vector<AtlasTile*> Holders;
	irr::u32 Evictions;
	bool PageRefused;
};
