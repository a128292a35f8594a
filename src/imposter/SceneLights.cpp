#include "SceneLights.h"

#include <algorithm>

#include "LooksDigest.h"

using namespace irr;

namespace
{

//! Whether light may change a colour of the sphere by half a step of 255 or more.
/** The driver's attenuation, not the light's radius, says how far a point
or spot light reaches: it never ends, but fades below what a colour shows. */
bool reaches(const video::SLight& light, const core::vector3df& centre, f32 radius)
{
	if (light.Type == video::ELT_DIRECTIONAL)
		return true;
	const f32 d = core::max_(light.Position.getDistanceFrom(centre) - radius, 0.f);
	const f32 attenuation = light.Attenuation.X + light.Attenuation.Y * d + light.Attenuation.Z * d * d;
	const video::SColorf& a = light.AmbientColor;
	const video::SColorf& b = light.DiffuseColor;
	const video::SColorf& c = light.SpecularColor;
	const f32 brightest = core::max_(core::max_(a.r, a.g, a.b), core::max_(b.r, b.g, b.b), core::max_(c.r, c.g, c.b));
	return !(attenuation > 0.f) || brightest / attenuation >= 0.5f / 255.f;
}

} // end anonymous namespace

void SceneLights::gather(scene::ISceneManager* smgr)
{
	Lights.clear();
	Ambient = smgr->getAmbientLight();
	scene::ISceneNode* root = smgr->getRootSceneNode();
	if (root->isVisible())
		gatherUnder(root);
}

void SceneLights::gatherUnder(scene::ISceneNode* node)
{
	for (scene::ISceneNode* child : node->getChildren())
	{
		if (!child->isVisible())
			continue;
		if (child->getType() == scene::ESNT_LIGHT)
		{
			// Where the program has put it since the last drawAll placed it.
			child->updateAbsolutePosition();
			// As the light's registration places it: its position, and its
			// direction along its turned +Z.
			Light light;
			light.Data = static_cast<scene::ILightSceneNode*>(child)->getLightData();
			light.Data.Position = child->getAbsolutePosition();
			core::vector3df direction(0.f, 0.f, 1.f);
			child->getAbsoluteTransformation().rotateVect(direction);
			light.Data.Direction = direction.normalize();
			LooksDigest digest;
			digest.add(light.Data.Type);
			digest.add(light.Data.AmbientColor);
			digest.add(light.Data.DiffuseColor);
			digest.add(light.Data.SpecularColor);
			digest.add(light.Data.Attenuation);
			digest.add(light.Data.Direction);
			if (light.Data.Type != video::ELT_DIRECTIONAL)
			{
				digest.add(light.Data.Position);
				digest.add(light.Data.Radius);
			}
			if (light.Data.Type == video::ELT_SPOT)
			{
				digest.add(light.Data.OuterCone);
				digest.add(light.Data.InnerCone);
				digest.add(light.Data.Falloff);
			}
			light.Digest = digest.get();
			light.DistanceSQ = 0.f;
			Lights.push_back(light);
		}
		gatherUnder(child);
	}
}

void SceneLights::setForView(video::IVideoDriver* driver, const core::vector3df& eye)
{
	for (Light& light : Lights)
		light.DistanceSQ = light.Data.Position.getDistanceFromSQ(eye);
	// The nearest first, as many as the driver takes, as drawAll chooses them.
	std::sort(Lights.begin(), Lights.end(),
			[](const Light& a, const Light& b) { return a.DistanceSQ < b.DistanceSQ; });
	const u32 count = core::min_(u32(Lights.size()), driver->getMaximalDynamicLightAmount());

	driver->deleteAllDynamicLights();
	driver->setAmbientLight(Ambient);
	for (u32 i = 0; i < count; ++i)
		driver->addDynamicLight(Lights[i].Data);
}

u64 SceneLights::digestReaching(const core::vector3df& centre, f32 radius) const
{
	LooksDigest digest;
	digest.add(Ambient);
	for (const Light& light : Lights)
	{
		if (reaches(light.Data, centre, radius))
			digest.add(light.Digest);
	}
	return digest.get();
}
