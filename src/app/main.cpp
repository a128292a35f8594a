// Distance-based level of detail with a dynamic imposter.
//
// One building mesh is shown twice. While the camera is more than 5000 units
// from the copy at the origin, that copy is replaced by one textured quad
// whose picture is re-rendered off-screen from the user's viewpoint every
// 2000 ms. Fly with the arrow keys and the mouse; close the window to quit.

#include <cstdio>
#include <string>

#include <irrlicht.h>

#include <imposter/ImposterManager.h>

#include "DemoScene.h"

using namespace irr;

int main()
{
	// Initialisation
	IrrlichtDevice* device = createDevice(video::EDT_OPENGL, DemoWindowSize, 32,
			false, false, false, 0);
	if (!device)
	{
		std::fprintf(stderr, "imposter-demo: cannot open an 800x600 OpenGL window\n");
		return 1;
	}
	video::IVideoDriver* driver = device->getVideoDriver();
	scene::ISceneManager* smgr = device->getSceneManager();

	DemoScene scene;
	std::string problem;
	if (!createDemoScene(device, scene, &problem))
	{
		std::fprintf(stderr, "imposter-demo: %s\n", problem.c_str());
		device->drop();
		return 1;
	}

	// The manager removes what it made when it is deleted.
	ImposterManager* manager = new ImposterManager(device);
	manager->addNode(scene.TrackedNode);

	// Main loop
	while (device->run())
	{
		driver->beginScene(true, true, DemoClearColor);
		manager->update(); // may capture: before anything of the frame is drawn
		smgr->drawAll();
		driver->endScene();
	}

	// De-initialisation: the manager before the device it uses.
	delete manager;
	device->closeDevice();
	device->drop();
	return 0;
}
