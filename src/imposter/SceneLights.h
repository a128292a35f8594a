#pragma once

#include <vector>

#include <irrlicht.h>

//! The scene's lighting, gathered for a drawing outside the scene manager's drawAll, and for comparing.
/** drawAll gives the driver the scene's ambient light and its visible light
nodes, nearest to the camera first, as many as the driver takes, each placed
by the view the driver holds as it is added. A capture draws its node before
drawAll, through the user's own view: without this it would find whatever
lights the last drawAll left, placed in the last frame's view, or none at
all before the first frame, and picture a lit node black.

The same gathering tells a picture whether the light on its node changed
since the capture: digestReaching() sums up the lights that reach a place. */
class SceneLights
{
public:
	//! Takes the scene's ambient light and its visible lights, where they stand now.
	/** Light nodes count when they and every ancestor up to the scene's root
	are visible; their position and direction are taken from where they stand
	now, as their registration would take them. */
	void gather(irr::scene::ISceneManager* smgr);

	//! Replaces the driver's lights by those gathered, placed in the view the driver holds now.
	/** Set ETS_VIEW first.
	\param eye Where the lights are sorted from: the user's camera. */
	void setForView(irr::video::IVideoDriver* driver, const irr::core::vector3df& eye);

	//! A digest of the ambient light and of the lights gathered that may reach the sphere.
	/** A directional light reaches everywhere; a point or spot light within
	its radius of the sphere. Equal while none of them moved or changed. */
	irr::u64 digestReaching(const irr::core::vector3df& centre, irr::f32 radius) const;

private:
	//! A light of the scene, its digest and its distance from the eye.
	struct Light
	{
		irr::video::SLight Data;
		irr::u64 Digest;
		irr::f32 DistanceSQ;
	};

	void gatherUnder(irr::scene::ISceneNode* node);

	std::vector<Light> Lights;
	irr::video::SColorf Ambient;
};
