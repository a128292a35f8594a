#include "SceneLights.h"

#include <algorithm>
#include <vector>

using namespace irr;

namespace
{

//! A light of the scene and its distance from the eye.
struct NearLight
{
	video::SLight Light;
	f32 DistanceSQ;
};

//! Gathers the visible lights under node, placed where they stand now.
void gatherLights(scene::ISceneNode* node, const core::vector3df& eye, std::vector<NearLight>& lights)
{
	for (scene::ISceneNode* child : node->getChildren())
	{
		if (!child->isVisible())
			continue;
		if (child->getType() == scene::ESNT_LIGHT)
		{
			// As the light's registration places it: its position, and its
			// direction along its turned +Z.
			NearLight near;
			near.Light = static_cast<scene::ILightSceneNode*>(child)->getLightData();
			near.Light.Position = child->getAbsolutePosition();
			core::vector3df direction(0.f, 0.f, 1.f);
			child->getAbsoluteTransformation().rotateVect(direction);
			near.Light.Direction = direction.normalize();
			near.DistanceSQ = near.Light.Position.getDistanceFromSQ(eye);
			lights.push_back(near);
		}
		gatherLights(child, eye, lights);
	}
}

} // end anonymous namespace

void SceneLights::setForView(video::IVideoDriver* driver, scene::ISceneManager* smgr, const core::vector3df& eye)
{
	std::vector<NearLight> lights;
	scene::ISceneNode* root = smgr->getRootSceneNode();
	if (root->isVisible())
		gatherLights(root, eye, lights);
	// The nearest first, as many as the driver takes, as drawAll chooses them.
	std::sort(lights.begin(), lights.end(),
			[](const NearLight& a, const NearLight& b) { return a.DistanceSQ < b.DistanceSQ; });
	const u32 count = core::min_(u32(lights.size()), driver->getMaximalDynamicLightAmount());

	driver->deleteAllDynamicLights();
	driver->setAmbientLight(smgr->getAmbientLight());
	for (u32 i = 0; i < count; ++i)
		driver->addDynamicLight(lights[i].Light);
}
