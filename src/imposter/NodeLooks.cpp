#include "NodeLooks.h"

#include "LooksDigest.h"
#include "SceneLights.h"

using namespace irr;

namespace
{

//! What the walk over a subtree found, besides its digest.
struct Walk
{
	LooksDigest Digest;
	bool Lit = false;
	bool Fogged = false;
	bool Live = false;
};

void addMaterial(Walk& walk, const video::SMaterial& material)
{
	LooksDigest& d = walk.Digest;
	for (u32 i = 0; i < video::MATERIAL_MAX_TEXTURES; ++i)
	{
		const video::SMaterialLayer& layer = material.TextureLayer[i];
		d.add(layer.Texture);
		if (!layer.Texture)
			continue;
		// A texture's scroll or turn, the identity unless one is set, and how it is sampled.
		d.add(layer.getTextureMatrix());
		d.add(u64(layer.TextureWrapU) | u64(layer.TextureWrapV) << 8 | u64(layer.BilinearFilter) << 16
				| u64(layer.TrilinearFilter) << 17 | u64(layer.AnisotropicFilter) << 24
				| u64(u8(layer.LODBias)) << 32);
	}
	// Colours two to a word, the type and the flags in one.
	d.add(u64(material.AmbientColor.color) << 32 | material.DiffuseColor.color);
	d.add(u64(material.EmissiveColor.color) << 32 | material.SpecularColor.color);
	const f32 values[] = { material.Shininess, material.MaterialTypeParam, material.MaterialTypeParam2,
		material.Thickness };
	d.add(values, 4);
	const u64 flags = u64(material.Wireframe) | u64(material.PointCloud) << 1 | u64(material.GouraudShading) << 2
			| u64(material.Lighting) << 3 | u64(material.ZWriteEnable) << 4 | u64(material.BackfaceCulling) << 5
			| u64(material.FrontfaceCulling) << 6 | u64(material.FogEnable) << 7
			| u64(material.NormalizeNormals) << 8 | u64(material.ZBuffer) << 16
			| u64(material.ColorMaterial) << 24 | u64(material.MaterialType) << 32;
	d.add(flags);
	d.add(u64(material.AntiAliasing) | u64(material.ColorMask) << 8 | u64(material.BlendOperation) << 16
			| u64(material.PolygonOffsetFactor) << 24 | u64(material.PolygonOffsetDirection) << 32
			| u64(material.UseMipMaps) << 40);
	walk.Lit = walk.Lit || material.Lighting;
	walk.Fogged = walk.Fogged || material.FogEnable;
}

void addNode(Walk& walk, scene::ISceneNode* node, bool tracked)
{
	LooksDigest& d = walk.Digest;
	if (tracked)
	{
		// Its turn and scale, parents' included, though not where it
		// stands: a box turned half round lies on its own corners, which the
		// picture error then finds where they were.
		const core::matrix4& m = node->getAbsoluteTransformation();
		const f32 turn[] = { m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10] };
		d.add(turn, 9);
	}
	else
	{
		// A descendant hidden is drawn by nobody: only that it is counts.
		d.add(node->isVisible());
		if (!node->isVisible())
			return;
		d.add(node->getPosition());
		d.add(node->getRotation());
		d.add(node->getScale());
	}
	const scene::ESCENE_NODE_TYPE type = node->getType();
	d.add(u32(type));
	if (type == scene::ESNT_LIGHT)
		return; // its light is the lights' digest's
	for (scene::ISceneNodeAnimator* animator : node->getAnimators())
		walk.Live = walk.Live || animator->getType() == scene::ESNAT_UNKNOWN;
	switch (type)
	{
	case scene::ESNT_MESH:
		d.add(static_cast<scene::IMeshSceneNode*>(node)->getMesh());
		break;
	case scene::ESNT_ANIMATED_MESH:
	{
		scene::IAnimatedMeshSceneNode* animated = static_cast<scene::IAnimatedMeshSceneNode*>(node);
		d.add(animated->getMesh());
		d.add(animated->getFrameNr());
		break;
	}
	case scene::ESNT_BILLBOARD:
	{
		// Its size and vertex colours, which no material holds.
		scene::IBillboardSceneNode* board = static_cast<scene::IBillboardSceneNode*>(node);
		f32 height, bottom, top;
		board->getSize(height, bottom, top);
		const f32 size[] = { height, bottom, top };
		d.add(size, 3);
		video::SColor topColor, bottomColor;
		board->getColor(topColor, bottomColor);
		d.add(u64(topColor.color) << 32 | bottomColor.color);
		break;
	}
	case scene::ESNT_PARTICLE_SYSTEM:
	case scene::ESNT_WATER_SURFACE:
		walk.Live = true;
		break;
	default:
		break;
	}
	for (u32 i = 0; i < node->getMaterialCount(); ++i)
		addMaterial(walk, node->getMaterial(i));
	for (scene::ISceneNode* child : node->getChildren())
		addNode(walk, child, false);
}

} // end anonymous namespace

u64 NodeLooks::digest(scene::ISceneNode* node, video::IVideoDriver* driver, u32 time, bool& lit)
{
	Walk walk;
	addNode(walk, node, true);
	lit = walk.Lit;
	if (walk.Fogged)
	{
		video::SColor color;
		video::E_FOG_TYPE type;
		f32 start, end, density;
		bool pixelFog, rangeFog;
		driver->getFog(color, type, start, end, density, pixelFog, rangeFog);
		walk.Digest.add(color);
		walk.Digest.add(u32(type));
		walk.Digest.add(start);
		walk.Digest.add(end);
		walk.Digest.add(density);
		walk.Digest.add(pixelFog);
		walk.Digest.add(rangeFog);
	}
	if (walk.Live)
		walk.Digest.add(time);
	return walk.Digest.get();
}

u64 NodeLooks::withLights(u64 looks, const SceneLights& lights, const core::vector3df& centre, f32 radius)
{
	LooksDigest digest;
	digest.add(looks);
	digest.add(lights.digestReaching(centre, radius));
	return digest.get();
}
