#include "AtlasTile.h"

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

bool AtlasTile::reserve(const core::dimension2du& pixels)
{
	// A texel a pixel, and a border either side, up to the largest tile,
	// whose inside takes a larger rectangle scaled down, as wide as high.
	const u32 inside = ImposterPage::LargestTile - 2 * Border;
	const u32 across = core::max_(pixels.Width, pixels.Height, 1u);
	const f32 scale = across > inside ? f32(inside) / f32(across) : 1.f;
	Picture.set(core::max_(u32(core::round_(f32(pixels.Width) * scale)), 1u),
			core::max_(u32(core::round_(f32(pixels.Height) * scale)), 1u));
	const u32 texels = core::max_(Picture.Width, Picture.Height) + 2 * Border;
	if (!Page || u32(Tile.getWidth()) != ImposterPage::tileSide(texels))
	{
		release();
		Page = Atlas->takeTile(this, texels, Tile);
		if (!Page)
			return false;
	}
	Atlas->keepInScene(Page);
	return true;
}

PictureTexels AtlasTile::getTexels() const
{
	PictureTexels texels;
	texels.Across = f32(core::max_(Picture.Width, Picture.Height));
	texels.Most = f32(ImposterPage::LargestTile - 2 * Border);
	const u32 side = u32(Tile.getWidth());
	texels.Fewer = Page && side > ImposterPage::SmallestTile ? f32(side / 2 - 2 * Border) : 0.f;
	return texels;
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
	const core::vector2di from = Tile.UpperLeftCorner + core::vector2di(Border);
	driver->setViewPort(core::rect<s32>(from, from + core::vector2di(s32(Picture.Width), s32(Picture.Height))));
	// The tile alone is cleared: the page's other tiles hold other pictures.
	LlvmpipeWorkaround::clear(background, &Tile, Page->getTexture()->getSize().Height);
}

video::ITexture* AtlasTile::getTexture() const
{
	return Page ? Page->getTexture() : 0;
}

core::rectf AtlasTile::getTextureRect() const
{
	// The part of the page the picture fills, within the tile's border.
	const f32 page = Page ? f32(Page->getTexture()->getSize().Width) : 1.f;
	const f32 left = f32(Tile.UpperLeftCorner.X + Border);
	const f32 top = f32(Tile.UpperLeftCorner.Y + Border);
	return core::rectf(left / page, top / page, (left + f32(Picture.Width)) / page, (top + f32(Picture.Height)) / page);
}
