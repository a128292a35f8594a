// A city of imposters: many buildings, each replaced by its imposter while
// the camera is more than 5000 units from it.
//
//   imposter-city [BUILDINGS]     (default 400, from 1 to 10000)
//
// A grid of the demo's building, each turned, scaled and stretched its own
// way, each with its imposter manager; the managers share one capture
// budget: every far building in view gets its picture in the frame it comes
// into view, and after that the pictures that look most wrong are retaken,
// a few milliseconds of captures a frame. The city stands on a ground, lit by
// a sun and the sky's ambient light; the sun stands still until S starts it
// turning about the vertical, and S again stops it. The window caption counts the frames per second and
// the buildings drawn (in view) as meshes and as imposters. Fly with the arrow keys and
// the mouse, as in the demo; close the window to quit.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <irrlicht.h>

#include "City.h"
#include "CityKeys.h"
#include "DemoScene.h"

using namespace irr;

namespace
{

const u32 DefaultBuildings = 400;
const u32 MostBuildings = 10000;

//! The buildings asked for, or 0 when the argument is not a count we take.
u32 parseBuildings(const char* text)
{
	// Digits only: strtol alone would also take leading blanks and a sign.
	if (!std::isdigit(static_cast<unsigned char>(text[0])))
		return 0;
	char* end = nullptr;
	errno = 0;
	const long n = std::strtol(text, &end, 10);
	if (end == text || *end != '\0' || errno != 0 || n < 1 || n > long(MostBuildings))
		return 0;
	return u32(n);
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	// Initialisation
	u32 buildings = DefaultBuildings;
	if (argc > 2 || (argc == 2 && !(buildings = parseBuildings(argv[1]))))
	{
		std::fprintf(stderr, "imposter-city: usage: imposter-city [BUILDINGS], from 1 to %u\n",
				MostBuildings);
		return 2;
	}
	IrrlichtDevice* device = createDevice(video::EDT_OPENGL, DemoWindowSize, 32,
			false, false, false, 0);
	if (!device)
	{
		std::fprintf(stderr, "imposter-city: cannot open an 800x600 OpenGL window\n");
		return 1;
	}
	video::IVideoDriver* driver = device->getVideoDriver();
	scene::ISceneManager* smgr = device->getSceneManager();

	scene::ICameraSceneNode* camera = addDemoCamera(smgr);
	City* city = new City;
	city->setLit(true);
	std::string problem;
	if (!city->build(device, buildings, &problem))
	{
		std::fprintf(stderr, "imposter-city: %s\n", problem.c_str());
		delete city;
		device->drop();
		return 1;
	}
	const u32 withoutPictures = city->getBuildingsWithoutRenderTarget();
	if (withoutPictures > 0)
		std::fprintf(stderr, "imposter-city: %u of %u buildings have no render target and are "
				"always drawn as meshes\n", withoutPictures, buildings);
	// In front of the first row, the city ahead.
	camera->setNearValue(CityNearValue);
	camera->setFarValue(CityFarValue);
	camera->setPosition(city->getStartPosition());
	camera->setTarget(city->getStartTarget());
	CityKeys keys(*city);
	device->setEventReceiver(&keys);

	// Main loop
	s32 shownFps = -1;
	u32 shownMeshes = ~0u;
	u32 shownImposters = ~0u;
	while (device->run())
	{
		driver->beginScene(true, true, CityClearColor);
		city->update(); // may capture: before anything of the frame is drawn
		smgr->drawAll();
		driver->endScene();

		// The caption changes only when what it says does, as the engine's examples do.
		const s32 fps = driver->getFPS();
		const u32 meshes = city->getDrawnMeshCount();
		const u32 imposters = city->getDrawnImposterCount();
		if (fps != shownFps || meshes != shownMeshes || imposters != shownImposters)
		{
			const std::wstring caption = L"Imposter city: " + std::to_wstring(fps) + L" fps, "
					+ std::to_wstring(meshes) + L" meshes, " + std::to_wstring(imposters)
					+ L" imposters";
			device->setWindowCaption(caption.c_str());
			shownFps = fps;
			shownMeshes = meshes;
			shownImposters = imposters;
		}
	}

	// De-initialisation: the managers, which give back what they made, before the device.
	device->setEventReceiver(0);
	delete city;
	device->closeDevice();
	device->drop();
	return 0;
}
