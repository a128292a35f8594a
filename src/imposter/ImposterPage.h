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

The imposters shown through the page (Imposter::setPage) are the page's
quads: they need not be nodes of the scene, and an atlas's are not. In the
scene's registration pass the page goes through them: a visible one whose
picture is another camera's has its node drawn instead (Imposter::registerNode);
the others are culled by the sphere around each quad against the view's
planes, and those left drawn in one draw call, with the page's own
material: the imposters' alpha-reference material, on its texture. So the
scene's pass meets one node a page, not one an imposter, and no imposter is
culled by the engine's box test, which inverts a matrix a node. The page
holds no reference on its imposters, which leave it as they are deleted or
given another page. */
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

	//! Called by Imposter::setPage: the imposter's quad is the page's from now on, and the imposter learns its slot.
	void join(Imposter* imposter);

	//! Called by Imposter::setPage and the imposter's destructor: the quad of that slot is the page's no more.
	void leave(irr::u32 slot);

	//! Called by the imposter of a slot as its quad, picture, camera or visibility changes: copied again.
	void refresh(irr::u32 slot);

	//! The imposters whose quads are the page's.
	irr::u32 getImposterCount() const { return irr::u32(Quads.size()); }

	//! Culls the quads of the visible imposters for the active camera; registers the page when any is left.
	virtual void OnRegisterSceneNode();

	//! Draws the quads of this pass in one call and forgets them.
	virtual void render();

	//! An empty box at the origin: the engine never culls the page, which culls its quads itself.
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
	//! A copy of an imposter's quad, kept with the others so that a pass reads them one after the other.
	struct Quad
	{
		//! Not held.
		Imposter* Owner;
		irr::video::S3DVertex Vertices[4];
		irr::core::vector3df Centre;
		irr::f32 Radius;
		const irr::scene::ICameraSceneNode* Camera;
		bool Visible;
	};

	//! Every quad of the page, and those this pass draws.
	std::vector<Quad> Quads;
	std::vector<irr::u32> Drawn;
	irr::core::array<irr::video::S3DVertex> Vertices;
	irr::core::array<irr::u16> Indices;
	irr::u32 DrawCount;
	irr::u32 QuadsDrawn;
};
