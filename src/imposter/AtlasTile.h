#pragma once

#include <irrlicht.h>

#include "PictureStore.h"

class ImposterAtlas;
class ImposterManager;

//! A manager's picture store in an ImposterAtlas: a lease on one tile of a page at a time.
/** reserve() takes the smallest tile that holds the node's rectangle on
screen, a texel a pixel, plus a texel of clear border on each side, which
keeps filtering at the picture's edge from reading a neighbour's picture; a
tile of the same side is kept. The picture fills as many texels of the tile
as the rectangle has pixels, from the border's top left: each texel then
lies on one pixel, its centre on the pixel's, and right after the capture
the imposter shows each pixel as the node itself would, at any size. Only a
rectangle larger than the largest tile's inside is pictured smaller. The tile goes back to its page when another is
taken, on release(), and when the lease is deleted. The pictures are taken
through the atlas's one capture camera. */
class AtlasTile : public PictureStore
{
public:
	//! Texels of a tile around its picture, left clear.
	static constexpr irr::s32 Border = 1;

	//! A lease, holding no tile yet, for holder, the budget's member of that handle.
	AtlasTile(ImposterAtlas* atlas, ImposterManager* holder, irr::u32 member);

	//! Gives the tile back.
	virtual ~AtlasTile();

	AtlasTile(const AtlasTile&) = delete;
	AtlasTile& operator=(const AtlasTile&) = delete;

	virtual bool canCapture() const;
	virtual irr::scene::ICameraSceneNode* getCaptureCamera() const;
	virtual bool reserve(const irr::core::dimension2du& pixels);
	virtual PictureTexels getTexels() const;
	virtual void release();
	virtual bool hasRoom() const { return Page != 0; }
	virtual void bind(irr::video::SColor background);
	virtual irr::video::ITexture* getTexture() const;
	virtual irr::core::rectf getTextureRect() const;
	virtual ImposterPage* getPage() const { return Page; }

	//! The tile held, texels from the page's top left; meaningful while a page is.
	const irr::core::rect<irr::s32>& getTile() const { return Tile; }

	//! The manager whose picture the tile holds.
	ImposterManager* getHolder() const { return Holder; }

	//! The holder's handle among the atlas's budget members.
	irr::u32 getMember() const { return Member; }

private:
	ImposterAtlas* Atlas;
	ImposterManager* Holder;
	irr::u32 Member;
	ImposterPage* Page;
	irr::core::rect<irr::s32> Tile;
	//! The picture's texels, from the tile's top left inside its border.
	irr::core::dimension2du Picture;
};
