#include "CitySoak.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <irrlicht.h>

#include <imposter/ImposterManager.h>

#include "City.h"
#include "SoakChecks.h"
#include "SoakMemory.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

struct CitySoakOptions
{
	u32 Buildings = 400;
	u32 Captures = 1000;
};

//! Virtual milliseconds a frame: a 60 Hz frame, whatever this one took.
const u32 FrameStep = 16;

//! One leg of the flight, ms: half sideways along the first row, half towards it.
const u32 LegTime = 8000;

//! Units a ms: the city benchmark's flight speed, at which pictures keep being retaken.
const f32 FlightSpeed = 0.5f;

//! The share of the retakes that is warm-up.
const u32 WarmUpShare = 10;

//! Beyond any run that makes progress: each frame of the flight asks for pictures.
const u32 FramesPerCaptureLimit = 50;


//! Null when the arguments are usable, otherwise the reason.
const char* parseOptions(int argc, char** argv, CitySoakOptions& options)
{
	for (int i = 1; i < argc; ++i)
	{
		u32* value = 0;
		if (!std::strcmp(argv[i], "--buildings"))
			value = &options.Buildings;
		else if (!std::strcmp(argv[i], "--captures"))
			value = &options.Captures;
		const int count = (value && i + 1 < argc) ? std::atoi(argv[++i]) : 0;
		if (count < 1)
			return "usage: imposter-soak --city [--buildings N] [--captures N], positive counts";
		*value = u32(count);
	}
	return 0;
}

//! The city on an OpenGL device, its timer stopped.
class CitySoakScene
{
public:
	//! The one place the run is taken down: the city's managers before the device.
	~CitySoakScene()
	{
		delete Town;
		if (Device)
		{
			Device->closeDevice();
			Device->run();
			Device->drop();
		}
	}

	//! Opens the window and builds the city; null or the reason.
	const char* open(u32 buildings)
	{
		Device = createTestDevice(video::EDT_OPENGL);
		if (!Device)
			return "cannot open an 800x600 OpenGL window";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		if (!Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
			return "the OpenGL driver cannot render into textures";
		// Stopped before the managers read it: only the flight moves time.
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(0);
		// The managers keep the active camera, so it comes first.
		Camera = Smgr->addCameraSceneNode();
		Camera->setNearValue(CityNearValue);
		Camera->setFarValue(CityFarValue);
		Town = new City;
		if (!Town->build(Device, buildings, &Problem))
			return Problem.c_str();
		From = Town->getStartPosition() + core::vector3df(-0.25f * LegTime * FlightSpeed, 0.f, -1500.f);
		return 0;
	}

	//! Where the camera is after flown ms: out along the leg and back, again and again.
	core::vector3df flightPosition(u32 flown) const
	{
		const u32 phase = flown % (2 * LegTime);
		const f32 t = f32(phase < LegTime ? phase : 2 * LegTime - phase);
		const f32 half = 0.5f * f32(LegTime);
		return From + core::vector3df(FlightSpeed * core::min_(t, half), 0.f,
				FlightSpeed * core::max_(t - half, 0.f));
	}

	//! One frame of the city program's loop at the flight's next position; false once the window is closed.
	bool runFrame(u32& glErrors, GLenum& firstGLError)
	{
		Timer->setTime(Timer->getTime() + FrameStep);
		// As if the user had flown there in the frame before.
		Camera->setPosition(flightPosition(Timer->getTime()));
		Camera->setTarget(Town->getStartTarget());
		refreshCamera(Camera);

		const bool open = Device->run();
		Driver->beginScene(true, true, CityClearColor);
		Town->update();
		Smgr->drawAll();
		Driver->endScene();
		glErrors = takeGLErrors(firstGLError);
		return open;
	}

	//! Pictures taken so far by all the managers.
	u32 captures() const
	{
		u32 n = 0;
		for (const ImposterManager* manager : Town->getManagers())
			n += manager->getCaptureCount();
		return n;
	}

	//! Buildings the last frame drew as themselves: none, the path keeping them all far.
	u32 meshes() const { return Town->getDrawnMeshCount(); }

	scene::ISceneManager* getSceneManager() const { return Smgr; }

private:
	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	City* Town = nullptr;
	//! The flight's start.
	core::vector3df From;
	std::string Problem;
};

struct CitySoakTally
{
	u32 Frames = 0;
	u32 FirstPictures = 0;
	u32 Captures = 0;
	u32 GLErrors = 0;
	GLenum FirstGLError = GL_NO_ERROR;
	u32 FramesWithGLErrors = 0;
	u32 FirstGLErrorFrame = 0;
	u32 FramesWithMeshes = 0;
	u32 FirstMeshFrame = 0;
	u32 MeasuredFrames = 0;
	AllocationCounts MeasuredAllocations;
	MemoryFigures AfterWarmUp;
	MemoryFigures AtEnd;
	double Seconds = 0.0;
};

long growthKiB(unsigned long before, unsigned long after)
{
	return long(after) - long(before);
}

double perFrame(unsigned long count, u32 frames)
{
	return frames ? double(count) / frames : 0.0;
}

void printSummary(const CitySoakOptions& options, const CitySoakTally& tally)
{
	const MemoryFigures& warm = tally.AfterWarmUp;
	const MemoryFigures& end = tally.AtEnd;
	std::printf("imposter-soak --city: %u buildings, %u captures (%u first pictures), %u frames "
			"(%u measured); RSS %lu KiB after warm-up, %lu KiB at the end (%+ld KiB); heap in use "
			"%lu KiB, %lu KiB (%+ld KiB); %u GL errors; ",
			options.Buildings, tally.Captures, tally.FirstPictures, tally.Frames,
			tally.MeasuredFrames, warm.ResidentKiB, end.ResidentKiB,
			growthKiB(warm.ResidentKiB, end.ResidentKiB), warm.HeapInUseKiB, end.HeapInUseKiB,
			growthKiB(warm.HeapInUseKiB, end.HeapInUseKiB), tally.GLErrors);
	if (memoryMeasured())
		std::printf("allocations by our code %.2f per frame, by the libraries %.2f per frame; ",
				perFrame(tally.MeasuredAllocations.OwnCode, tally.MeasuredFrames),
				perFrame(tally.MeasuredAllocations.Libraries, tally.MeasuredFrames));
	else
		std::printf("allocations not counted, memory not judged (a tool's allocator in use); ");
	std::printf("%.1f s\n", tally.Seconds);
}

//! One line on stderr for each failed check; true when none failed.
bool reportFailures(const CitySoakOptions& options, const CitySoakTally& tally)
{
	SoakFailures failed("imposter-soak --city");
	if (tally.Captures < options.Captures)
		failed("%u captures in %u frames, fewer than the %u asked for", tally.Captures,
				tally.Frames, options.Captures);
	if (!tally.MeasuredFrames)
		failed("no frame after the warm-up");
	if (tally.GLErrors)
		failed("%u OpenGL errors in %u frames, the first 0x%04x in frame %u", tally.GLErrors,
				tally.FramesWithGLErrors, tally.FirstGLError, tally.FirstGLErrorFrame);
	if (tally.FramesWithMeshes)
		failed("%u frames drew a far building as its mesh, the first frame %u",
				tally.FramesWithMeshes, tally.FirstMeshFrame);
	if (!memoryMeasured())
		return failed.passed();
	const MemoryFigures& warm = tally.AfterWarmUp;
	const MemoryFigures& end = tally.AtEnd;
	if (growthKiB(warm.ResidentKiB, end.ResidentKiB) > long(ResidentGrowthBoundKiB))
		failed("resident memory grew by %ld KiB after warm-up, more than %lu KiB",
				growthKiB(warm.ResidentKiB, end.ResidentKiB), ResidentGrowthBoundKiB);
	if (growthKiB(warm.HeapInUseKiB, end.HeapInUseKiB) > long(HeapGrowthBoundKiB))
		failed("the heap in use grew by %ld KiB after warm-up, more than %lu KiB",
				growthKiB(warm.HeapInUseKiB, end.HeapInUseKiB), HeapGrowthBoundKiB);
	if (tally.MeasuredAllocations.OwnCode)
		failed("our own code allocated %lu times in the measured frames",
				tally.MeasuredAllocations.OwnCode);
	return failed.passed();
}

} // end anonymous namespace

int runCitySoak(int argc, char** argv)
{
	// Initialisation
	CitySoakOptions options;
	if (const char* error = parseOptions(argc, argv, options))
	{
		std::fprintf(stderr, "imposter-soak: %s\n", error);
		return 2;
	}
	prepareAllocationCounting();

	CitySoakScene scene;
	if (const char* error = scene.open(options.Buildings))
	{
		std::fprintf(stderr, "imposter-soak --city: %s\n", error);
		return 1;
	}
	if (const char* verdict = misattributesAllocations(scene.getSceneManager()))
	{
		std::fprintf(stderr, "imposter-soak --city: FAILED: %s\n", verdict);
		return 1;
	}

	// Loop: the first frame takes every first picture; the warm-up ends once
	// a tenth of the retakes asked for are made.
	CitySoakTally tally;
	const u32 frameLimit = FramesPerCaptureLimit * options.Captures + 100;
	u32 warmUpCaptures = 0;
	bool measuring = false;
	const auto start = std::chrono::steady_clock::now();
	while (tally.Captures < options.Captures || !tally.MeasuredFrames)
	{
		if (tally.Frames == frameLimit)
			break;
		u32 glErrors = 0;
		GLenum firstGLError = GL_NO_ERROR;
		const AllocationCounts before = countedAllocations();
		// Warm-up frames count too, though the tally leaves them out: the
		// backtraces page in unwind tables, resident memory of the warm-up.
		setAllocationCounting(true);
		const bool open = scene.runFrame(glErrors, firstGLError);
		setAllocationCounting(false);
		const AllocationCounts allocations = countedAllocations() - before;
		if (!open)
		{
			std::fprintf(stderr, "imposter-soak --city: FAILED: the window closed in frame %u\n",
					tally.Frames);
			return 1;
		}
		if (glErrors)
		{
			if (!tally.GLErrors)
			{
				tally.FirstGLError = firstGLError;
				tally.FirstGLErrorFrame = tally.Frames;
			}
			tally.GLErrors += glErrors;
			++tally.FramesWithGLErrors;
		}
		if (scene.meshes() && !tally.FramesWithMeshes++)
			tally.FirstMeshFrame = tally.Frames;
		if (measuring)
		{
			++tally.MeasuredFrames;
			tally.MeasuredAllocations += allocations;
		}
		tally.Captures = scene.captures();
		if (!tally.Frames)
		{
			tally.FirstPictures = tally.Captures;
			const u32 retakes = options.Captures > tally.Captures ? options.Captures - tally.Captures : 0;
			warmUpCaptures = tally.Captures + (retakes + WarmUpShare - 1) / WarmUpShare;
		}
		++tally.Frames;
		if (!measuring && tally.Captures >= warmUpCaptures && tally.Frames > 1)
		{
			measuring = true;
			tally.AfterWarmUp = measureMemory();
		}
	}
	tally.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	tally.AtEnd = measureMemory();

	// De-initialisation: the verdict; the scene goes with this scope.
	printSummary(options, tally);
	return reportFailures(options, tally) ? 0 : 1;
}
