/*
 * Times how long a lit city takes to appear after its window opens, once with its first pictures
 * spread over frames and once with them all in one, and prints both as Markdown tables. Each start
 * runs on a device of its own, loops until the progress object reports done, then draws some more
 * frames for a steady median. Results are collected in pairs, over frames first, and the closing
 * comparison relies on that order.
 */
#include "StartUpBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <imposter/CaptureBudget.h>

#include "City.h"
#include "DemoScene.h"
#include "StartUpProgress.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

using Clock = std::chrono::steady_clock;

//! Frames of the city standing after its start, for the running median.
const u32 RunningFrames = 60;

//! Frames at most until the city is drawn: a start that takes longer fails the run.
const u32 MostStartFrames = 100000;

double millisecondsSince(Clock::time_point start)
{
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

//! A field of /proc/self/status, KiB, or -1.
long statusKiB(const char* field)
{
	// The added colon makes the whole field name match, and atol skips the blanks before the
	// number and stops at the unit after it.
	std::ifstream status("/proc/self/status");
	const std::string name = std::string(field) + ":";
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, name.size(), name) == 0)
			return std::atol(line.c_str() + name.size());
	return -1;
}

//! Sets the peak resident memory back to what is resident now, as Linux allows.
void resetPeakResident()
{
	// The temporary stream closes at the end of this statement, so the reset is written before the
	// timing starts.
	std::ofstream("/proc/self/clear_refs") << "5";
}

//! One start of the city program, on a device of its own; empty, or what went wrong.
std::string measureStart(u32 buildings, bool startUp, StartUpResult& result)
{
	result.Buildings = buildings;
	result.StartUp = startUp;
	resetPeakResident();
	const Clock::time_point opened = Clock::now();
	IrrlichtDevice* device = createTestDevice(video::EDT_OPENGL);
	if (!device)
		return "cannot open an 800x600 OpenGL window";
	video::IVideoDriver* driver = device->getVideoDriver();
	scene::ISceneManager* smgr = device->getSceneManager();
	scene::ICameraSceneNode* camera = addDemoCamera(smgr);
	City* city = new City;
	city->setLit(true);
	std::string problem;
	if (!city->build(device, buildings, &problem))
	{
		delete city;
		device->drop();
		return problem;
	}
	// Replaces the far value, position and target that addDemoCamera set for the demo's scene.
	camera->setNearValue(CityNearValue);
	camera->setFarValue(CityFarValue);
	camera->setPosition(city->getStartPosition());
	camera->setTarget(city->getStartTarget());
	result.BuiltMs = millisecondsSince(opened);
	if (startUp)
		city->getBudget().beginStartUp();
	StartUpProgress progress(device, city->getBudget());

	// The program's loop, to the first frame that draws the city.
	bool drawn = false;
	// The update that finishes the pictures and the first drawing of the city share a frame, so a
	// start done at once counts 1 frame, not 2.
	while (!drawn && result.Frames < MostStartFrames && device->run())
	{
		const Clock::time_point frameStart = Clock::now();
		driver->beginScene(true, true, CityClearColor);
		city->update();
		progress.update();
		drawn = progress.isDone();
		if (drawn)
			smgr->drawAll();
		else
			progress.draw();
		driver->endScene();
		result.LongestFrameMs = std::max(result.LongestFrameMs, millisecondsSince(frameStart));
		if (++result.Frames == 1)
			result.FirstFrameMs = millisecondsSince(opened);
	}
	result.WholeCityMs = millisecondsSince(opened);
	result.Pictures = progress.getTaken();
	// Read before the running frames update the city again.
	result.MeshesDrawn = city->getDrawnMeshCount();

	std::vector<double> running;
	for (u32 frame = 0; drawn && frame < RunningFrames && device->run(); ++frame)
	{
		const Clock::time_point frameStart = Clock::now();
		driver->beginScene(true, true, CityClearColor);
		city->update();
		smgr->drawAll();
		driver->endScene();
		running.push_back(millisecondsSince(frameStart));
	}
	std::sort(running.begin(), running.end());
	// The upper of the two middle values for an even count: of 60 sorted frames, index 30, the
	// 31st shortest.
	result.RunningMs = running.empty() ? 0.0 : running[running.size() / 2];
	// Memory is read while the city and the device still exist.
	result.ResidentKiB = statusKiB("VmRSS");
	result.PeakKiB = statusKiB("VmHWM");
	delete city;
	device->closeDevice();
	// Lets the device handle its closing before it is dropped, as the next start opens another in
	// this process.
	device->run();
	device->drop();
	return drawn ? std::string() : "the city was never drawn";
}

} // end anonymous namespace

int runStartUpBench(const std::vector<u32>& buildings)
{
	std::vector<StartUpResult> results;
	for (u32 count : buildings)
		for (bool startUp : { true, false })
		{
			// Fresh for each start, since the frame count and the longest frame build up from
			// zero.
			StartUpResult result;
			const std::string error = measureStart(count, startUp, result);
			if (!error.empty())
			{
				std::fprintf(stderr, "imposter-bench: %s\n", error.c_str());
				// Nothing has gone to stdout yet, so a failed start leaves no partial table.
				return 1;
			}
			std::fprintf(stderr, "imposter-bench: %u buildings started %s\n", count,
					startUp ? "over frames" : "in one frame");
			results.push_back(result);
		}

	std::printf("The lit city's start, from the window's opening, the camera at the program's start\n\n"
			"| buildings | first pictures | built, s | first frame drawn, s | whole city, s | frames"
			" | longest frame, ms | meshes drawn | running frame, ms | resident, MiB | peak, MiB |\n"
			"|---|---|---|---|---|---|---|---|---|---|---|\n");
	for (const StartUpResult& r : results)
		std::printf("| %u | %s, %u | %.2f | %.2f | %.2f | %u | %.0f | %u | %.1f | %.0f | %.0f |\n", r.Buildings,
				r.StartUp ? "over frames" : "in one frame", r.Pictures, r.BuiltMs / 1000.0, r.FirstFrameMs / 1000.0,
				r.WholeCityMs / 1000.0, r.Frames, r.LongestFrameMs, r.MeshesDrawn, r.RunningMs,
				r.ResidentKiB / 1024.0, r.PeakKiB / 1024.0);
	std::printf("\nSide by side, over frames against in one frame:\n\n"
			"| buildings | first frame drawn | whole city | longest frame |\n|---|---|---|---|\n");
	// Ratios below 1 favour the start over frames: 50 ms against 2000 ms prints 0.025. Adding to
	// i, not subtracting from the unsigned size, keeps an empty list from wrapping.
	for (size_t i = 0; i + 1 < results.size(); i += 2)
	{
		const StartUpResult& over = results[i];
		const StartUpResult& once = results[i + 1];
		std::printf("| %u | %.3f | %.2f | %.3f |\n", over.Buildings, over.FirstFrameMs / once.FirstFrameMs,
				over.WholeCityMs / once.WholeCityMs, over.LongestFrameMs / once.LongestFrameMs);
	}
	return 0;
}
