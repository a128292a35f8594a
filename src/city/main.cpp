// A city of imposters: many buildings, each replaced by its imposter while
// the camera is more than 5000 units from it.
//
//   imposter-city [BUILDINGS]     (default 400, from 1 to 10000)
//
// A grid of the demo's building, each turned, scaled and stretched its own
// way, each with its imposter manager; the managers share one capture
// budget: every far building in view gets its picture in the frame it comes
// into view, and after that the pictures that look most wrong are retaken,
// a few milliseconds of captures a frame. At the start, the first pictures
// of the whole view are taken over as many frames as they need, a quarter
// of a second of captures each, the window showing how many are taken and
// of how many; the city appears whole once they are. The city stands on a ground, lit by
// a sun and the sky's ambient light; the sun stands still until S starts it
// turning about the vertical, and S again stops it. The window caption counts the frames per second and
// the buildings drawn (in view) as meshes and as imposters. Fly with the arrow keys and
// the mouse, as in the demo; close the window to quit, at any time.
//
// IMPOSTER_CITY_START_UP_PICTURES=N caps the start-up's pictures at N a frame,
// so that a check sees the start-up at any machine's speed.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <irrlicht.h>

#include "City.h"
#include "CityKeys.h"
#include "DemoScene.h"
#include "StartUpProgress.h"

using namespace irr;

namespace
{

const u32 DefaultBuildings = 400;
const u32 MostBuildings = 10000;

//! The count text gives, from 1 to most, or 0 when it is not one we take.
u32 parseCount(const char* text, u32 most)
{
	// Digits only: strtol alone would also take leading blanks and a sign.
	if (!std::isdigit(static_cast<unsigned char>(text[0])))
		return 0;
	char* end = nullptr;
	errno = 0;
	const long n = std::strtol(text, &end, 10);
	if (end == text || *end != '\0' || errno != 0 || n < 1 || n > long(most))
		return 0;
	return u32(n);
}

//! The caption of a city that has taken its pictures: its frame rate and what it draws.
std::wstring runningCaption(s32 fps, const City& city)
{
	return L"Imposter city: " + std::to_wstring(fps) + L" fps, " + std::to_wstring(city.getDrawnMeshCount())
			+ L" meshes, " + std::to_wstring(city.getDrawnImposterCount()) + L" imposters";
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	// Initialisation
	u32 buildings = DefaultBuildings;
	if (argc > 2 || (argc == 2 && !(buildings = parseCount(argv[1], MostBuildings))))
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
	// Named from the start: building a large city takes a while.
	device->setWindowCaption(L"Imposter city: building the city");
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
	const char* picturesPerFrame = std::getenv("IMPOSTER_CITY_START_UP_PICTURES");
	city->getBudget().beginStartUp(CaptureBudget::StartUpTimeLimit,
			picturesPerFrame ? parseCount(picturesPerFrame, MostBuildings) : 0);
	StartUpProgress progress(device, city->getBudget());

	// Main loop
	std::wstring shownCaption;
	while (device->run())
	{
		driver->beginScene(true, true, CityClearColor);
		city->update(); // may capture: before anything of the frame is drawn
		progress.update();
		// No building as its mesh while the first pictures are taken: the city appears whole.
		if (progress.isDone())
			smgr->drawAll();
		else
			progress.draw();
		driver->endScene();

		// The caption changes only when what it says does, as the engine's examples do.
		const std::wstring caption = progress.isDone() ? runningCaption(driver->getFPS(), *city) : progress.getCaption();
		if (caption != shownCaption)
		{
			device->setWindowCaption(caption.c_str());
			shownCaption = caption;
		}
	}

	// De-initialisation: the managers, which give back what they made, before the device.
	device->setEventReceiver(0);
	delete city;
	device->closeDevice();
	device->drop();
	return 0;
}
