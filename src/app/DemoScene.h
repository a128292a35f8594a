#pragma once

#include <string>

#include <irrlicht.h>

//! The demo's scene: one building mesh shown twice, flown around with the
//! engine's first-person camera.
/** Shared by the demo's entry point and by the tests, so that both build
exactly the same scene on a device of their own. */

//! Mesh file, relative to the working directory.
const char* const DemoMeshFile = "media/BO1.obj";

//! Window size the demo opens.
const irr::core::dimension2d<irr::u32> DemoWindowSize(800, 600);

//! Where the user's camera starts, and what it looks at.
const irr::core::vector3df DemoCameraStartPosition(1500.f, 3000.f, 200.f);
const irr::core::vector3df DemoCameraStartTarget(0.f, 1400.f, 0.f);

//! How fast the first-person camera flies, in units per millisecond.
const irr::f32 DemoCameraMoveSpeed = 0.5f;

//! Colour the frame loop clears the window to.
const irr::video::SColor DemoClearColor(0, 0, 150, 255);

//! The scene nodes the demo builds; the scene manager owns all of them.
struct DemoScene
{
	//! The user's first-person camera, the scene's active camera.
	irr::scene::ICameraSceneNode* Camera = nullptr;

	//! The mesh moved to (0, 0, -2200); always drawn as itself.
	irr::scene::IMeshSceneNode* OtherNode = nullptr;

	//! The mesh left at the origin; the one the imposter stands in for.
	irr::scene::IMeshSceneNode* TrackedNode = nullptr;
};

//! Adds the demo's first-person camera at its start, the scene's active camera.
irr::scene::ICameraSceneNode* addDemoCamera(irr::scene::ISceneManager* smgr);

//! Loads DemoMeshFile, checked, as createDemoScene does.
/** \return The mesh, cached under DemoMeshFile, or null when it is refused
or holds nothing to show; problem, if not null, then receives the user's line. */
irr::scene::IAnimatedMesh* loadDemoMesh(irr::scene::ISceneManager* smgr, std::string* problem = 0);

//! Adds the camera and the two mesh nodes to the device's scene.
/** The mesh file is read once and checked, and the engine's loader reads the
checked bytes from memory (see ObjFileCheck.h); the mesh is cached under
DemoMeshFile and shared by both nodes. It is refused when it would crash that
loader or load wrongly, or when the loader finds nothing to show in it.
\param device A device with a video driver and a scene manager.
\param scene Receives the new nodes.
\param problem If not null, receives one line for the user when the mesh is
refused: the file, and the line and reason when the check found them.
\return False, with nothing added but the camera, when the mesh is refused. */
bool createDemoScene(irr::IrrlichtDevice* device, DemoScene& scene, std::string* problem = 0);
