// A soak run of the demo: its scene, its imposter manager and its frame loop
// on the real OpenGL driver for thousands of frames, with the camera crossing
// the 5000-unit threshold back and forth.
//
//   imposter-soak [--captures N] [--switches M]
//   imposter-soak --city [--buildings N] [--captures N]   (see CitySoak.h)
//
// The run starts at the demo's distance, then goes out and back in blocks:
// far frames that alternate a capture (the stopped virtual timer set past the
// refresh interval) and a frame between captures, then a couple of near
// frames. It makes at least N captures (default 1000) and M switches between
// mesh and imposter (default 100). Checked on every frame: OpenGL reports no
// error; the background, read at the window's top right corner, where no
// building ever is, shows the capture's blue on capture frames and the demo's
// clear colour on all others; the imposter is shown on far frames and the
// mesh on near ones. Checked over the run, the first tenth of the blocks
// being warm-up: neither resident memory nor the heap in use has grown, and
// our own code has allocated nothing.
//
// One summary line on stdout; one line on stderr for each failed check; exit
// status 0 only when all pass. Needs a display (run it under xvfb-run without
// one) and the repository root as working directory, where the demo scene
// finds its mesh.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>

#include <irrlicht.h>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "DemoScene.h"
#include "Readback.h"
#include "CitySoak.h"
#include "SoakChecks.h"
#include "SoakMemory.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

// ---------------------------------------------------------------------------
// Schedule

//! Background of a frame in which a capture ran: the capture's second clear.
const video::SColor CaptureBackground(255, 0, 0, 255);

//! From the tracked node out through the demo's start position.
const core::vector3df SightLine = core::vector3df(DemoCameraStartPosition).normalize();

//! Near frames: just inside the threshold, then about the start view's distance.
const f32 NearDistances[] = { 4900.f, 3400.f };

//! Far capture frames take these in turn, from just outside the threshold on.
const f32 FarDistances[] = { 5100.f, 6500.f, 8000.f, 10000.f, 12500.f, 15000.f };

//! How far the camera moves out between two captures.
const f32 DriftBetweenCaptures = 300.f;

//! Timer steps: a capture is due once more than the interval has passed.
const u32 CaptureStep = ImposterManager::RefreshInterval + 1;
const u32 OtherStep = ImposterManager::RefreshInterval / 2;

//! The first tenth of the blocks is warm-up, and at least two: the driver's
//! heap settles in the second far block.
const u32 WarmUpShare = 10;
const u32 MinWarmUpBlocks = 2;

struct SoakOptions
{
	u32 Captures = 1000;
	u32 Switches = 100;
};

//! One frame of the run.
struct SoakFrame
{
	//! From the tracked node to the camera, along the sight line.
	f32 Distance;
	//! Milliseconds the virtual timer advances before the frame.
	u32 TimeStep;
	//! Beyond the threshold: the imposter must be shown, else the mesh.
	bool Far;
	//! The interval has passed on a far frame: the frame takes a picture.
	bool Captures;
	//! After warm-up: its allocations are counted.
	bool Measured;
};

//! Null when the arguments are usable, otherwise the reason.
const char* parseOptions(int argc, char** argv, SoakOptions& options)
{
	for (int i = 1; i < argc; ++i)
	{
		u32* value = 0;
		if (!std::strcmp(argv[i], "--captures"))
			value = &options.Captures;
		else if (!std::strcmp(argv[i], "--switches"))
			value = &options.Switches;
		const int count = (value && i + 1 < argc) ? std::atoi(argv[++i]) : 0;
		if (count < 1)
			return "usage: imposter-soak [--captures N] [--switches M] | --city [--buildings N] [--captures N], positive counts";
		*value = u32(count);
	}
	return 0;
}

//! Near frames as a lead-in, then blocks of far frames and near frames.
/** Every block switches twice, to the imposter and back; its far frames
alternate a capture and a frame between captures. */
std::vector<SoakFrame> makeSchedule(const SoakOptions& options)
{
	// At least one measured block after the warm-up, whatever was asked for.
	const u32 blocks = core::max_((options.Switches + 1) / 2, MinWarmUpBlocks + 1);
	const u32 capturesPerBlock = (options.Captures + blocks - 1) / blocks;
	const u32 warmUpBlocks = core::max_((blocks + WarmUpShare - 1) / WarmUpShare, MinWarmUpBlocks);
	const u32 farDistanceCount = sizeof(FarDistances) / sizeof(FarDistances[0]);

	std::vector<SoakFrame> schedule;
	auto addNearFrames = [&schedule](bool measured) {
		for (f32 distance : NearDistances)
			schedule.push_back({ distance, OtherStep, false, false, measured });
	};
	addNearFrames(false);
	u32 farFrame = 0;
	for (u32 block = 0; block < blocks; ++block)
	{
		const bool measured = block >= warmUpBlocks;
		for (u32 capture = 0; capture < capturesPerBlock; ++capture, ++farFrame)
		{
			const f32 distance = FarDistances[farFrame % farDistanceCount];
			schedule.push_back({ distance, CaptureStep, true, true, measured });
			schedule.push_back({ distance + DriftBetweenCaptures, OtherStep, true, false, measured });
		}
		addNearFrames(measured);
	}
	return schedule;
}

// ---------------------------------------------------------------------------
// Frame

//! What one frame showed.
struct FrameOutcome
{
	//! False when the device's window has been closed.
	bool WindowOpen = true;
	u32 GLErrors = 0;
	GLenum FirstGLError = GL_NO_ERROR;
	video::SColor Background;
	bool ImposterShown = false;
	bool MeshShown = false;
	//! Allocations of the whole frame, and of the manager's update alone.
	AllocationCounts FrameAllocations;
	AllocationCounts UpdateAllocations;
};

//! The demo's scene and manager on an OpenGL device, the timer stopped.
class SoakScene
{
public:
	~SoakScene()
	{
		delete Manager;
		if (Device)
		{
			Device->closeDevice();
			Device->run();
			Device->drop();
		}
	}

	//! Opens the window and builds the scene as the demo does; null or the reason.
	const char* open()
	{
		Device = createTestDevice(video::EDT_OPENGL);
		if (!Device)
			return "cannot open an 800x600 OpenGL window";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		if (!createDemoScene(Device, Scene, &Problem))
			return Problem.c_str();
		if (!Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
			return "the OpenGL driver cannot render into textures";

		// Stopped before the manager reads it: only the schedule moves time.
		Timer->stop();
		Now = Timer->getTime();
		Manager = new ImposterManager(Device);
		Manager->addNode(Scene.TrackedNode);
		const core::dimension2d<u32> size = Driver->getScreenSize();
		Corner = core::vector2d<u32>(size.Width - 1, 0);
		return 0;
	}

	//! One frame of the demo's loop, with the camera and the time the schedule gives.
	FrameOutcome runFrame(const SoakFrame& frame)
	{
		FrameOutcome outcome;
		const AllocationCounts before = countedAllocations();
		// Warm-up frames count too, though the tally leaves them out: the
		// backtraces page in the unwind tables of the libraries they pass
		// through, some MiB of resident memory that belongs in the warm-up.
		setAllocationCounting(true);

		Now += frame.TimeStep;
		Timer->setTime(Now);
		// As if the user had flown there in the frame before: the manager
		// fits the imposter with the matrices of the camera's last render.
		Scene.Camera->setPosition(SightLine * frame.Distance);
		Scene.Camera->setTarget(DemoCameraStartTarget);
		refreshCamera(Scene.Camera);

		outcome.WindowOpen = Device->run();
		Driver->beginScene(true, true, DemoClearColor);
		const AllocationCounts beforeUpdate = countedAllocations();
		Manager->update();
		outcome.UpdateAllocations = countedAllocations() - beforeUpdate;
		Smgr->drawAll();
		outcome.Background = readBackPixel(Driver, Corner.X, Corner.Y);
		Driver->endScene();
		outcome.GLErrors = takeGLErrors(outcome.FirstGLError);

		setAllocationCounting(false);
		outcome.FrameAllocations = countedAllocations() - before;

		const Imposter* imposter = Manager->getImposter();
		const bool imposterVisible = imposter && imposter->isVisible();
		outcome.ImposterShown = imposterVisible && !Scene.TrackedNode->isVisible();
		outcome.MeshShown = !imposterVisible && Scene.TrackedNode->isVisible();
		return outcome;
	}

	scene::ISceneManager* getSceneManager() const { return Smgr; }

private:
	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	DemoScene Scene;
	ImposterManager* Manager = nullptr;
	//! The time the stopped timer shows.
	u32 Now = 0;
	//! Top right: clear of both buildings from every position of the schedule.
	core::vector2d<u32> Corner;
	//! Why the demo scene refused its mesh.
	std::string Problem;
};

// ---------------------------------------------------------------------------
// Checks

//! Frames that failed one check, and the first of them.
struct FrameCheck
{
	u32 Failures = 0;
	u32 FirstFrame = 0;

	void fail(u32 frame)
	{
		if (!Failures++)
			FirstFrame = frame;
	}
};

//! Everything the run is judged by.
struct SoakTally
{
	u32 Frames = 0;
	u32 Captures = 0;
	u32 Switches = 0;
	u32 GLErrors = 0;
	GLenum FirstGLError = GL_NO_ERROR;
	FrameCheck FramesWithGLErrors;
	FrameCheck NonBlueCaptures;
	FrameCheck WrongBackgrounds;
	FrameCheck WrongShown;
	//! Measured frames, and allocations in them: capture frames, other frames,
	//! and the manager's update in capture frames.
	u32 MeasuredCaptures = 0;
	u32 MeasuredOthers = 0;
	AllocationCounts CaptureAllocations;
	AllocationCounts OtherAllocations;
	AllocationCounts CaptureUpdateAllocations;
	//! Sampled after the last warm-up block and after the last block.
	MemoryFigures AfterWarmUp;
	MemoryFigures AtEnd;
	double Seconds = 0.0;
};

//! Adds one frame's outcome to the tally.
void checkFrame(u32 index, const SoakFrame& frame, const FrameOutcome& outcome, bool imposterBefore,
		SoakTally& tally)
{
	++tally.Frames;
	if (frame.Captures)
		++tally.Captures;
	if (outcome.ImposterShown != imposterBefore)
		++tally.Switches;

	if (outcome.GLErrors)
	{
		if (!tally.GLErrors)
			tally.FirstGLError = outcome.FirstGLError;
		tally.GLErrors += outcome.GLErrors;
		tally.FramesWithGLErrors.fail(index);
	}
	// Cleared colours read back exactly, whatever the driver.
	if (frame.Captures && !nearColor(outcome.Background, CaptureBackground, 0))
		tally.NonBlueCaptures.fail(index);
	if (!frame.Captures && !nearColor(outcome.Background, DemoClearColor, 0))
		tally.WrongBackgrounds.fail(index);
	if (frame.Far ? !outcome.ImposterShown : !outcome.MeshShown)
		tally.WrongShown.fail(index);

	if (!frame.Measured)
		return;
	if (frame.Captures)
	{
		++tally.MeasuredCaptures;
		tally.CaptureAllocations += outcome.FrameAllocations;
		tally.CaptureUpdateAllocations += outcome.UpdateAllocations;
	}
	else
	{
		++tally.MeasuredOthers;
		tally.OtherAllocations += outcome.FrameAllocations;
	}
}

// ---------------------------------------------------------------------------
// Report


double perFrame(unsigned long count, u32 frames)
{
	return frames ? double(count) / frames : 0.0;
}

long growthKiB(unsigned long before, unsigned long after)
{
	return long(after) - long(before);
}

void printSummary(const SoakTally& tally)
{
	const MemoryFigures& warm = tally.AfterWarmUp;
	const MemoryFigures& end = tally.AtEnd;
	std::printf("imposter-soak: %u captures, %u switches, %u frames; RSS %lu KiB after warm-up, "
			"%lu KiB at the end (%+ld KiB); heap in use %lu KiB, %lu KiB (%+ld KiB); "
			"%u GL errors; %u non-blue capture frames; ",
			tally.Captures, tally.Switches, tally.Frames, warm.ResidentKiB, end.ResidentKiB,
			growthKiB(warm.ResidentKiB, end.ResidentKiB), warm.HeapInUseKiB, end.HeapInUseKiB,
			growthKiB(warm.HeapInUseKiB, end.HeapInUseKiB), tally.GLErrors,
			tally.NonBlueCaptures.Failures);
	if (memoryMeasured())
		std::printf("allocations by our code %.2f per frame, %.2f per capture; by the libraries "
				"%.2f per frame, %.2f per capture (%.2f in the capture's update); ",
				perFrame(tally.OtherAllocations.OwnCode, tally.MeasuredOthers),
				perFrame(tally.CaptureAllocations.OwnCode, tally.MeasuredCaptures),
				perFrame(tally.OtherAllocations.Libraries, tally.MeasuredOthers),
				perFrame(tally.CaptureAllocations.Libraries, tally.MeasuredCaptures),
				perFrame(tally.CaptureUpdateAllocations.Libraries, tally.MeasuredCaptures));
	else
		std::printf("allocations not counted, memory not judged (a tool's allocator in use); ");
	std::printf("%.1f s\n", tally.Seconds);
}

//! One line on stderr for each failed check; true when none failed.
bool reportFailures(const SoakOptions& options, const SoakTally& tally)
{
	SoakFailures failed("imposter-soak");
	if (tally.Captures < options.Captures || tally.Switches < options.Switches)
		failed("%u captures and %u switches, fewer than the %u and %u asked for", tally.Captures,
				tally.Switches, options.Captures, options.Switches);
	if (tally.GLErrors)
		failed("%u OpenGL errors in %u frames, the first 0x%04x in frame %u", tally.GLErrors,
				tally.FramesWithGLErrors.Failures, tally.FirstGLError,
				tally.FramesWithGLErrors.FirstFrame);
	if (tally.NonBlueCaptures.Failures)
		failed("%u capture frames without the capture's blue background, the first frame %u",
				tally.NonBlueCaptures.Failures, tally.NonBlueCaptures.FirstFrame);
	if (tally.WrongBackgrounds.Failures)
		failed("%u frames without a capture but not the demo's clear colour, the first frame %u",
				tally.WrongBackgrounds.Failures, tally.WrongBackgrounds.FirstFrame);
	if (tally.WrongShown.Failures)
		failed("%u frames showed the mesh when far or the imposter when near, the first frame %u",
				tally.WrongShown.Failures, tally.WrongShown.FirstFrame);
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
	const unsigned long own = tally.CaptureAllocations.OwnCode + tally.OtherAllocations.OwnCode;
	if (own)
		failed("our own code allocated %lu times in the measured frames", own);
	return failed.passed();
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	// Initialisation
	if (argc > 1 && !std::strcmp(argv[1], "--city"))
		return runCitySoak(argc - 1, argv + 1);
	SoakOptions options;
	if (const char* error = parseOptions(argc, argv, options))
	{
		std::fprintf(stderr, "imposter-soak: %s\n", error);
		return 2;
	}
	const std::vector<SoakFrame> schedule = makeSchedule(options);
	prepareAllocationCounting();

	SoakScene scene;
	if (const char* error = scene.open())
	{
		std::fprintf(stderr, "imposter-soak: %s\n", error);
		return 1;
	}
	if (const char* verdict = misattributesAllocations(scene.getSceneManager()))
	{
		std::fprintf(stderr, "imposter-soak: FAILED: %s\n", verdict);
		return 1;
	}

	// Loop
	SoakTally tally;
	bool imposterShown = false;
	const auto start = std::chrono::steady_clock::now();
	for (u32 i = 0; i < schedule.size(); ++i)
	{
		const FrameOutcome outcome = scene.runFrame(schedule[i]);
		if (!outcome.WindowOpen)
		{
			std::fprintf(stderr, "imposter-soak: FAILED: the window closed in frame %u\n", i);
			return 1;
		}
		checkFrame(i, schedule[i], outcome, imposterShown, tally);
		imposterShown = outcome.ImposterShown;
		// After the near frames that end the warm-up, as the end's sample
		// comes after the near frames of the last block: a near frame's
		// larger drawing holds a few MiB more for a frame or two.
		if (!schedule[i].Measured && i + 1 < schedule.size() && schedule[i + 1].Measured)
			tally.AfterWarmUp = measureMemory();
	}
	tally.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	tally.AtEnd = measureMemory();

	// De-initialisation: the verdict.
	printSummary(tally);
	return reportFailures(options, tally) ? 0 : 1;
}
