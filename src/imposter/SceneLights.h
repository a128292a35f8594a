#pragma once

#include <irrlicht.h>

//! The scene's lighting, set up for a drawing outside the scene manager's drawAll.
/** drawAll gives the driver the scene's ambient light and its visible light
nodes, nearest to the camera first, as many as the driver takes, each placed
by the view the driver holds as it is added. A capture draws its node before
drawAll, through the user's own view: without this it would find whatever
lights the last drawAll left, placed in the last frame's view, or none at
all before the first frame, and picture a lit node black. */
class SceneLights
{
public:
	//! Replaces the driver's lights by the scene's, placed in the view the driver holds now.
	/** Set ETS_VIEW first. Light nodes count when they and every ancestor
	up to the scene's root are visible; their position and direction are
	taken from where they stand now, as their registration would take them.
	\param eye Where the lights are sorted from: the user's camera. */
	static void setForView(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* smgr,
			const irr::core::vector3df& eye);
};
