#pragma once

#include <vector>

#include <irrlicht.h>

class Imposter;

//! One render target of an ImposterAtlas, cut into square tiles, and the scene node that draws its imposters.
/** The page's texture holds the pictures of many imposters, one a tile. A
tile's side is a power of two from SmallestTile to LargestTile texels; the
page hands them out as a quadtree does, splitting a larger free tile into
four when no free tile of the side asked for is left, and joining four free
neighbours into the larger tile again.

An imposter shown through the page (Imposter::setPage) registers no draw of
its own: in the scene's registration pass, when visible and not culled, it
hands its quad to the page, and the first one of a pass registers the page
for the solid pass. The page then draws every quad handed to it in one draw
call, with its own material: the imposters' alpha-reference material, on its
texture. The page's own registration draws nothing; it holds no reference on
the imposters, which hand it their quads again each pass. */
class ImposterPage : public irr::scene::ISceneNode
{
public:
	//! The sides of a tile, texels.
	static constexpr irr::u32 SmallestTile = 32;
	static constexpr irr::u32 LargestTile = 512;

	//! A page of renderTarget's size, which the page holds a reference on.
	/** \param renderTarget A square render target whose side is a multiple of LargestTile. */
	ImposterPage(irr::video::ITexture* renderTarget, irr::scene::ISceneNode* parent,
			irr::scene::ISceneManager* mgr, irr::s32 id = -1);

	//! Drops the render target; the atlas removes it from the driver.
	virtual ~ImposterPage();

	//! The side of the tile that holds texels across: a power of two from SmallestTile to LargestTile.
	/** The smallest that holds them, or LargestTile when none does. */
	static irr::u32 tileSide(irr::u32 texels);

	//! Takes a free tile of the side asked for, rounded as tileSide rounds it.
	/** \param tile Set to the tile's texels, from the texture's top left.
	\return False, with tile unchanged, when no tile of that side is free. */
	bool allocate(irr::u32 side, irr::core::rect<irr::s32>& tile);

	//! Gives back a tile that allocate gave.
	void release(const irr::core::rect<irr::s32>& tile);

	//! Tiles handed out, and the texels they cover.
	irr::u32 getTileCount() const { return TileCount; }
	irr::u32 getTexelsInUse() const { return TexelsInUse; }

	//! The render target the tiles are cut from.
	irr::video::ITexture* getTexture() const { return Texture; }

	//! Draw calls made by render() so far: one each pass with quads in it.
	irr::u32 getDrawCount() const { return DrawCount; }

	//! Quads the latest draw drew.
	irr::u32 getQuadsDrawn() const { return QuadsDrawn; }

	//! Called by an imposter of this page as it registers: its quad is drawn in this pass.
	void addQuad(const Imposter& imposter);

	//! Registers nothing: the page is registered by its first quad of a pass.
	virtual void OnRegisterSceneNode();

	//! Draws the quads of this pass in one call and forgets them.
	virtual void render();

	//! An empty box at the origin: the page is never culled, its quads are one by one.
	virtual const irr::core::aabbox3d<irr::f32>& getBoundingBox() const;

	//! The one material, whatever the index.
	virtual irr::video::SMaterial& getMaterial(irr::u32 i);

	//! Always 1.
	virtual irr::u32 getMaterialCount() const;

private:
	//! A cell of a level of the quadtree.
	enum E_CELL : irr::u8
	{
		//! Free to hand out.
		EC_FREE,
		//! Handed out.
		EC_USED,
		//! Cut into its four cells of the next level.
		EC_SPLIT,
		//! Inside a larger cell that is free or handed out.
		EC_INSIDE
	};

	//! Level 0 holds the largest tiles, each next level tiles half as wide.
	static constexpr irr::u32 Levels = 5;

	//! The level whose tiles have that side, one tileSide gave.
	static irr::u32 levelOf(irr::u32 side);
	irr::u32 cellsAcross(irr::u32 level) const { return TopCells << level; }
	irr::u8& cell(irr::u32 level, irr::u32 x, irr::u32 y);
	//! Any free cell of the level, or false.
	bool findFree(irr::u32 level, irr::u32& x, irr::u32& y) const;

	irr::video::ITexture* Texture;
	irr::video::SMaterial Material;
	irr::core::aabbox3d<irr::f32> Box;
	//! Largest tiles across the page.
	irr::u32 TopCells;
	//! The quadtree, a level a vector, its cells row by row.
	std::vector<irr::u8> Cells[Levels];
	irr::u32 FreeCells[Levels];
	irr::u32 TileCount;
	irr::u32 TexelsInUse;
	//! The imposters of this pass; not held.
	std::vector<const Imposter*> Quads;
	irr::core::array<irr::video::S3DVertex> Vertices;
	irr::core::array<irr::u16> Indices;
	irr::u32 DrawCount;
	irr::u32 QuadsDrawn;
};
