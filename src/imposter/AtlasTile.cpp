#include "AtlasTile.h"

#include <cmath>

#include "ImposterAtlas.h"
#include "ImposterPage.h"
#include "LlvmpipeWorkaround.h"

using namespace irr;

AtlasTile::AtlasTile(ImposterAtlas* atlas, ImposterManager* holder, u32 member)
	: Atlas(atlas), Holder(holder), Member(member), Page(0)
{
}

AtlasTile::~AtlasTile()
{
	release();
}

bool AtlasTile::canCapture() const
{
	return Atlas->canCapture();
}

scene::ICameraSceneNode* AtlasTile::getCaptureCamera() const
{
	return Atlas->getCaptureCamera();
}

bool AtlasTile::reserve(f32 size)
{
	// Its pixels across, and a border either side, up to the largest tile.
	const u32 texels = u32(core::min_(std::ceil(size), f32(ImposterPage::LargestTile))) + 2 * Border;
	if (Page && u32(Tile.getWidth()) == ImposterPage::tileSide(texels))
		return true;
	release();
	Page = Atlas->takeTile(this, texels, Tile);
	return Page != 0;
}

void AtlasTile::release()
{
	if (!Page)
		return;
	Atlas->giveBack(this, Page, Tile);
	Page = 0;
}

void AtlasTile::bind(video::SColor background)
{
	// The picture within the tile's border, whose texels stay clear, so that
	// filtering at its edges reads no neighbour's. The driver sets no
	// viewport equal to its record of the last one: another goes first.
	video::IVideoDriver* driver = Atlas->getDriver();
	driver->setRenderTarget(Page->getTexture(), false, false);
	driver->setViewPort(core::rect<s32>(0, 0, 1, 1));
	driver->setViewPort(core::rect<s32>(Tile.UpperLeftCorner + core::vector2di(Border),
			Tile.LowerRightCorner - core::vector2di(Border)));
	// The tile alone is cleared: the page's other tiles hold other pictures.
	LlvmpipeWorkaround::clear(background, &Tile, Page->getTexture()->getSize().Height);
}

video::ITexture* AtlasTile::getTexture() const
{
	return Page ? Page->getTexture() : 0;
}

core::rectf AtlasTile::getTextureRect() const
{
	// The part of the page within the tile's border.
	const f32 page = Page ? f32(Page->getTexture()->getSize().Width) : 1.f;
	return core::rectf(f32(Tile.UpperLeftCorner.X + Border) / page, f32(Tile.UpperLeftCorner.Y + Border) / page,
			f32(Tile.LowerRightCorner.X - Border) / page, f32(Tile.LowerRightCorner.Y - Border) / page);
}
