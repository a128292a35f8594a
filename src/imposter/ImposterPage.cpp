#include "ImposterPage.h"

#include "Imposter.h"


using namespace irr;

ImposterPage::ImposterPage(video::ITexture* renderTarget, scene::ISceneNode* parent,
		scene::ISceneManager* mgr, s32 id)
	: scene::ISceneNode(parent, mgr, id), Texture(renderTarget),
	  Box(0.f, 0.f, 0.f, 0.f, 0.f, 0.f), TopCells(renderTarget->getSize().Width / LargestTile),
	  TileCount(0), TexelsInUse(0), DrawCount(0), QuadsDrawn(0)
{
	Texture->grab();
	// The quads' own material, on the page's texture.
	Material.Lighting = false;
	Material.BackfaceCulling = false;
	Material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	Material.setTexture(0, Texture);
	// Its quads are culled one by one as they register; the page never is.
	setAutomaticCulling(scene::EAC_OFF);

	for (u32 level = 0; level < Levels; ++level)
	{
		Cells[level].assign(cellsAcross(level) * cellsAcross(level), level == 0 ? EC_FREE : EC_INSIDE);
		FreeCells[level] = level == 0 ? u32(Cells[0].size()) : 0;
	}
	// A quad is four vertices and six indices, and no page holds more quads
	// than its smallest tiles: the indices of that many, written once.
	const u32 mostQuads = cellsAcross(Levels - 1) * cellsAcross(Levels - 1);
	Quads.reserve(mostQuads);
	Drawn.reserve(mostQuads);
	Vertices.reallocate(4 * mostQuads);
	static const u16 corners[] = { 0, 1, 2, 2, 3, 0 };
	Indices.set_used(6 * mostQuads);
	for (u32 i = 0; i < mostQuads; ++i)
		for (u32 k = 0; k < 6; ++k)
			Indices[6 * i + k] = u16(4 * i + corners[k]);
}

ImposterPage::~ImposterPage()
{
	// Imposters left draw themselves again.
	while (!Quads.empty())
		Quads.back().Owner->setPage(0);
	Texture->drop();
}

u8& ImposterPage::cell(u32 level, u32 x, u32 y)
{
	return Cells[level][y * cellsAcross(level) + x];
}

bool ImposterPage::findFree(u32 level, u32& x, u32& y) const
{
	if (FreeCells[level] == 0)
		return false;
	const u32 across = cellsAcross(level);
	for (u32 i = 0; i < Cells[level].size(); ++i)
		if (Cells[level][i] == EC_FREE)
		{
			x = i % across;
			y = i / across;
			return true;
		}
	return false;
}

u32 ImposterPage::tileSide(u32 texels)
{
	u32 side = SmallestTile;
	while (side < texels && side < LargestTile)
		side *= 2;
	return side;
}

u32 ImposterPage::levelOf(u32 side)
{
	u32 level = Levels - 1;
	while (level > 0 && (SmallestTile << (Levels - 1 - level)) < side)
		--level;
	return level;
}

bool ImposterPage::allocate(u32 side, core::rect<s32>& tile)
{
	const u32 level = levelOf(tileSide(side));

	// A free cell of that level, or the smallest larger one, split down to it.
	u32 from = level + 1;
	u32 x = 0;
	u32 y = 0;
	while (from > 0 && !findFree(from - 1, x, y))
		--from;
	if (from == 0)
		return false;
	for (u32 at = from - 1; at < level; ++at)
	{
		cell(at, x, y) = EC_SPLIT;
		--FreeCells[at];
		x *= 2;
		y *= 2;
		for (u32 i = 0; i < 4; ++i)
			cell(at + 1, x + i % 2, y + i / 2) = EC_FREE;
		FreeCells[at + 1] += 4;
	}
	cell(level, x, y) = EC_USED;
	--FreeCells[level];

	const s32 tileSide = s32(SmallestTile << (Levels - 1 - level));
	tile = core::rect<s32>(s32(x) * tileSide, s32(y) * tileSide, s32(x + 1) * tileSide, s32(y + 1) * tileSide);
	++TileCount;
	TexelsInUse += u32(tileSide * tileSide);
	return true;
}

void ImposterPage::release(const core::rect<s32>& tile)
{
	const u32 side = u32(tile.getWidth());
	u32 level = levelOf(side);
	u32 x = u32(tile.UpperLeftCorner.X) / side;
	u32 y = u32(tile.UpperLeftCorner.Y) / side;
	cell(level, x, y) = EC_FREE;
	++FreeCells[level];
	--TileCount;
	TexelsInUse -= side * side;

	// Four free neighbours are one free tile of the level above again.
	while (level > 0)
	{
		const u32 left = x & ~1u;
		const u32 top = y & ~1u;
		bool allFree = true;
		for (u32 i = 0; i < 4; ++i)
			allFree = allFree && cell(level, left + i % 2, top + i / 2) == EC_FREE;
		if (!allFree)
			break;
		for (u32 i = 0; i < 4; ++i)
			cell(level, left + i % 2, top + i / 2) = EC_INSIDE;
		FreeCells[level] -= 4;
		--level;
		x = left / 2;
		y = top / 2;
		cell(level, x, y) = EC_FREE;
		++FreeCells[level];
	}
}

void ImposterPage::join(Imposter* imposter)
{
	Quads.push_back(Quad());
	Quads.back().Owner = imposter;
	imposter->PageSlot = u32(Quads.size() - 1);
	refresh(imposter->PageSlot);
}

void ImposterPage::leave(u32 slot)
{
	// The last quad takes the place of the one that leaves, and its imposter learns it.
	Quads[slot] = Quads.back();
	Quads.pop_back();
	if (slot < Quads.size())
		Quads[slot].Owner->PageSlot = slot;
	Drawn.clear();
}

void ImposterPage::refresh(u32 slot)
{
	Quad& quad = Quads[slot];
	const Imposter& imposter = *quad.Owner;
	for (u32 k = 0; k < 4; ++k)
		quad.Vertices[k] = imposter.getVertex(k);
	quad.Centre = imposter.getCenter();
	quad.Radius = imposter.getRadius();
	quad.Camera = imposter.getCamera();
	quad.Visible = imposter.isVisible();
}

void ImposterPage::OnRegisterSceneNode()
{
	Drawn.clear();
	const scene::ICameraSceneNode* camera = SceneManager->getActiveCamera();
	if (!IsVisible || !camera)
	{
		QuadsDrawn = 0;
		return;
	}
	// Outside the view when the sphere around the quad lies wholly beyond one
	// of the view's planes, whose normals point out of it.
	const scene::SViewFrustum& frustum = *camera->getViewFrustum();
	for (u32 slot = 0; slot < Quads.size(); ++slot)
	{
		const Quad& quad = Quads[slot];
		if (!quad.Visible)
			continue;
		if (quad.Camera && quad.Camera != camera)
		{
			quad.Owner->registerNode();
			continue;
		}
		bool outside = false;
		for (u32 i = 0; i < scene::SViewFrustum::VF_PLANE_COUNT && !outside; ++i)
			outside = frustum.planes[i].Normal.dotProduct(quad.Centre) + frustum.planes[i].D > quad.Radius;
		if (!outside)
			Drawn.push_back(slot);
	}
	if (!Drawn.empty())
		SceneManager->registerNodeForRendering(this, scene::ESNRP_SOLID);
	else
		QuadsDrawn = 0;
}

void ImposterPage::render()
{
	const u32 quads = u32(Drawn.size());
	QuadsDrawn = quads;
	if (quads == 0)
		return;
	// The indices of as many quads were written once, in the constructor.
	Vertices.set_used(4 * quads);
	video::S3DVertex* vertices = Vertices.pointer();
	for (u32 i = 0; i < quads; ++i)
		for (u32 k = 0; k < 4; ++k)
			vertices[4 * i + k] = Quads[Drawn[i]].Vertices[k];
	Drawn.clear();

	video::IVideoDriver* driver = SceneManager->getVideoDriver();
	driver->setMaterial(Material);
	driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	driver->drawIndexedTriangleList(Vertices.const_pointer(), 4 * quads, Indices.const_pointer(), 2 * quads);
	++DrawCount;
}

const core::aabbox3d<f32>& ImposterPage::getBoundingBox() const
{
	return Box;
}

video::SMaterial& ImposterPage::getMaterial(u32)
{
	return Material;
}

u32 ImposterPage::getMaterialCount() const
{
	return 1;
}
