// What the imposter saves and what it costs, measured on the OpenGL driver.
//
//   imposter-bench [--rounds N] [--csv FILE] [--mesh-dir DIR]...
//       Frame times of the modes (mesh, imposter, absent, capture frame, and
//       the imposter showing a copy of its picture in an ordinary texture)
//       for each mesh, the camera far, the modes interleaved within each round
//       so that machine noise hits all alike, and each ratio taken between
//       frames drawn side by side; the same frames pipelined, swap to swap;
//       and whether a frame after a capture waits for the driver. Every
//       capture frame is checked to have taken its picture, or the run
//       fails. A table on stdout, CSV to FILE.
//   imposter-bench --only MODE ...
//       Every frame of that mode only (mesh, imposter, absent, capture, copy): for
//       a profiler; the other modes' columns stay empty.
//   imposter-bench --fidelity [--csv FILE] [--mesh-dir DIR]
//       Imposter frames against true-mesh frames from far viewpoints, right
//       after a capture and after 2000 ms of flight, for the design's capture
//       and for an off-axis one; and the jump at the switch.
//   imposter-bench --city [--buildings N]... [--policy error|oldest]...
//                  [--store atlas|own]... [--poses N] [--large-poses N]
//                  [--lit] [--picture FILE] [--worst-pose FILE] [--csv FILE] [--flight-csv FILE]
//       Cities of 25, 100, 400, 1600 and 4000 buildings (or those given), each
//       warmed up, left standing, then flown past at the camera's speed, drawn
//       all-mesh, with imposters and with nothing. Each city is measured under
//       every policy named (by default only error, the budget's default; the
//       fixed refresh, oldest first, when --policy oldest is given), each
//       policy with every picture store named (by default both: the shared
//       atlas, then a render target and a node each). The flight back judges
//       N poses of --poses (40); with --large-poses, at most its N in a city
//       of more than 1600 buildings, whose mesh frames take seconds (the
//       default run, about 25 minutes here, needs no such cap). Every pose's
//       IoU to FILE of --flight-csv. With --lit, the lit, living city instead:
//       on its ground, lit by a sun, one building in ten with a turning vane,
//       the sun and the vanes still while it stands and moving while it flies;
//       its own table, with the colour mismatch, and CSV (imposter-city-lit.csv).
//       --worst-pose writes the flight back's pose of the smallest IoU, mesh,
//       imposters and their difference, of the last city measured. See CityBench.h.
//   imposter-bench --start-up [--buildings N]...
//       The lit city program's start, cities of 4000 and 10000 buildings (or
//       those given), its first pictures over frames as the program takes
//       them and all in the first frame, side by side: the times from the
//       window's opening to the first frame drawn and to the whole city, the
//       longest frame meanwhile, then the running frame and the resident
//       memory and its peak. See StartUpBench.h.
//   imposter-bench --frame-split [--moving] [--buildings N]...
//       Where the frame without captures of the city in the atlas, 4000 and
//       10000 buildings (or those given), spends its time from the start view,
//       or moving sideways from it: the decisions, the scene's drawing, the
//       wait for the rasteriser, the clear and the swap, and the empty frame
//       beside it. See FrameSplit.h.
//
// Each DIR holds media/BO1.obj, as the demo loads it; the defaults are the
// heavier meshes the build generates (timing) and the repository root
// (fidelity). Needs a display: run it under xvfb-run without one.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <irrlicht.h>

#include "BenchScene.h"
#include "CityBench.h"
#include "Fidelity.h"
#include "FrameStats.h"
#include "FrameSplit.h"
#include "StartUpBench.h"

#include <imposter/ImposterManager.h>

using namespace irr;

namespace
{

//! Unmeasured rounds first: the driver compiles its shaders and fills its caches.
const u32 WarmUpRounds = 3;

//! Steps per round of a capture frame, a mesh frame and imposter frames.
const u32 CaptureStepsPerRound = 3;

//! Imposter frames in a row in each of those steps, against the one mesh frame.
const u32 ImposterFramesPerStep = 5;

//! Steps per round of one imposter, one copy and one absent frame.
const u32 LightStepsPerRound = 9;

//! The modes that cost about an empty frame, drawn in steps of one frame each.
const BenchFrameMode LightModes[] = { BFM_IMPOSTER, BFM_COPY, BFM_ABSENT };
const u32 LightModeCount = sizeof(LightModes) / sizeof(LightModes[0]);

struct Options
{
	bool Fidelity = false;
	bool City = false;
	bool StartUp = false;
	bool Split = false;
	bool Moving = false;
	std::vector<u32> Buildings;
	u32 Poses = 40;
	//! At most this many poses in a city of more than LargeCity buildings; 0: as many as Poses.
	u32 LargePoses = 0;
	bool Lit = false;
	std::string Picture;
	std::string WorstPose;
	std::string FlightCsv;
	//! The city's policies, by error unless some are named.
	std::vector<CityPolicy> Policies;
	//! The city's picture stores, the atlas then own targets unless some are named.
	std::vector<City::E_PICTURE_STORE> Stores;
	u32 Rounds = 40;
	//! For profiling: draw only this mode, BFM_COUNT for all of them.
	BenchFrameMode Only = BFM_COUNT;
	std::string Csv;
	std::vector<std::string> MeshDirs;
};

//! Splits the build's list of generated mesh directories, ';' between them.
std::vector<std::string> defaultMeshDirs()
{
	std::vector<std::string> dirs;
	const std::string list = IMPOSTER_BENCH_MESH_DIRS;
	size_t start = 0;
	while (start <= list.size())
	{
		const size_t end = std::min(list.find(';', start), list.size());
		if (end > start)
			dirs.push_back(list.substr(start, end - start));
		start = end + 1;
	}
	return dirs;
}

//! Null when the arguments are usable, otherwise the reason.
const char* parseOptions(int argc, char** argv, Options& options)
{
	for (int i = 1; i < argc; ++i)
	{
		const bool hasValue = i + 1 < argc;
		if (!std::strcmp(argv[i], "--fidelity"))
			options.Fidelity = true;
		else if (!std::strcmp(argv[i], "--city"))
			options.City = true;
		else if (!std::strcmp(argv[i], "--start-up"))
			options.StartUp = true;
		else if (!std::strcmp(argv[i], "--frame-split"))
			options.Split = true;
		else if (!std::strcmp(argv[i], "--moving"))
			options.Moving = true;
		else if (!std::strcmp(argv[i], "--lit"))
			options.Lit = true;
		else if (!std::strcmp(argv[i], "--worst-pose") && hasValue)
			options.WorstPose = argv[++i];
		else if ((!std::strcmp(argv[i], "--buildings") || !std::strcmp(argv[i], "--poses")
						 || !std::strcmp(argv[i], "--large-poses")) && hasValue)
		{
			const bool buildings = !std::strcmp(argv[i], "--buildings");
			const bool large = !std::strcmp(argv[i], "--large-poses");
			const int n = std::atoi(argv[++i]);
			if (n < (buildings ? 1 : 2) || n > 10000)
				return buildings ? "--buildings takes 1 to 10000"
						: large ? "--large-poses takes 2 to 10000" : "--poses takes 2 to 10000";
			if (buildings)
				options.Buildings.push_back(u32(n));
			else if (large)
				options.LargePoses = u32(n);
			else
				options.Poses = u32(n);
		}
		else if (!std::strcmp(argv[i], "--picture") && hasValue)
			options.Picture = argv[++i];
		else if (!std::strcmp(argv[i], "--flight-csv") && hasValue)
			options.FlightCsv = argv[++i];
		else if (!std::strcmp(argv[i], "--policy") && hasValue)
		{
			const char* name = argv[++i];
			if (!std::strcmp(name, policyName(CP_BY_ERROR)))
				options.Policies.push_back(CP_BY_ERROR);
			else if (!std::strcmp(name, policyName(CP_OLDEST_FIRST)))
				options.Policies.push_back(CP_OLDEST_FIRST);
			else
				return "--policy takes error or oldest";
		}
		else if (!std::strcmp(argv[i], "--store") && hasValue)
		{
			const char* name = argv[++i];
			if (!std::strcmp(name, storeName(City::EPS_ATLAS)))
				options.Stores.push_back(City::EPS_ATLAS);
			else if (!std::strcmp(name, storeName(City::EPS_OWN_TARGETS)))
				options.Stores.push_back(City::EPS_OWN_TARGETS);
			else
				return "--store takes atlas or own";
		}
		else if (!std::strcmp(argv[i], "--rounds") && hasValue)
		{
			const int rounds = std::atoi(argv[++i]);
			if (rounds < 1)
				return "--rounds needs a positive count";
			options.Rounds = u32(rounds);
		}
		else if (!std::strcmp(argv[i], "--only") && hasValue)
		{
			const char* name = argv[++i];
			for (int m = 0; m < BFM_COUNT; ++m)
				if (!std::strcmp(name, frameModeName(BenchFrameMode(m))))
					options.Only = BenchFrameMode(m);
			if (options.Only == BFM_COUNT)
				return "--only takes mesh, imposter, absent, capture or copy";
		}
		else if (!std::strcmp(argv[i], "--csv") && hasValue)
			options.Csv = argv[++i];
		else if (!std::strcmp(argv[i], "--mesh-dir") && hasValue)
			options.MeshDirs.push_back(argv[++i]);
		else
			return "unknown argument; usage: imposter-bench [--fidelity] [--rounds N] "
					"[--only MODE] [--csv FILE] [--mesh-dir DIR]..., or imposter-bench --city "
					"[--buildings N]... [--policy error|oldest]... [--store atlas|own]... [--poses N] [--large-poses N] "
					"[--lit] [--picture FILE] [--worst-pose FILE] [--csv FILE] [--flight-csv FILE], or imposter-bench --start-up "
					"[--buildings N]..., or imposter-bench --frame-split [--moving] [--buildings N]...";
	}
	if (options.MeshDirs.empty())
	{
		if (options.Fidelity)
			options.MeshDirs.push_back(".");
		else
			options.MeshDirs = defaultMeshDirs();
	}
	if (options.Buildings.empty())
		options.Buildings = options.StartUp || options.Split ? std::vector<u32>{ 4000, 10000 }
														 : std::vector<u32>{ 25, 100, 400, 1600, 4000 };
	if (options.Policies.empty())
		options.Policies = { CP_BY_ERROR };
	if (options.Stores.empty())
		options.Stores = { City::EPS_ATLAS, City::EPS_OWN_TARGETS };
	if (options.Csv.empty())
		options.Csv = options.City ? (options.Lit ? "imposter-city-lit.csv" : "imposter-city.csv")
				: options.Fidelity ? "imposter-fidelity.csv" : "imposter-bench.csv";
	return 0;
}

//! Captures probed for a wait behind queued work, per mesh.
const u32 WaitProbes = 12;

//! The median of a few runs of f.
template <typename Function>
double medianOf(u32 runs, Function f)
{
	std::vector<double> samples;
	for (u32 i = 0; i < runs; ++i)
		samples.push_back(f());
	return summarise(samples).Median;
}

//! As many rectangles as take the driver at least 50 times the copy's drawAll.
/** A draw that only records its commands then takes a small fraction of the
queued work, whatever the machine's speed, and one that waits for the work
takes all of it. */
u32 queuedRectangles(BenchScene& bench)
{
	bench.prepare(BFM_COPY);
	const double copyDraw = medianOf(5, [&bench] { return bench.timedDrawAfterQueuedWork(0); });
	const u32 most = 1u << 14;
	u32 rectangles = 16;
	while (rectangles < most
			&& medianOf(3, [&] { return bench.timedQueuedWork(rectangles); }) < 50.0 * copyDraw)
		rectangles *= 2;
	return rectangles;
}

//! After each of WaitProbes captures, the imposter's and the copy's drawAll behind queued work.
/** The frame time alone hides such a wait when there is little to wait
for; behind heavy queued drawing it is unmistakable. */
void measureWaits(BenchScene& bench, SizeResult& result)
{
	const u32 rectangles = queuedRectangles(bench);
	std::vector<double> imposter;
	std::vector<double> copy;
	std::vector<double> work;
	for (u32 probe = 0; probe < WaitProbes; ++probe)
	{
		bench.prepare(BFM_IMPOSTER);
		bench.timedFrame();
		bench.prepare(BFM_CAPTURE);
		bench.timedFrame();
		bench.prepare(BFM_IMPOSTER);
		imposter.push_back(bench.timedDrawAfterQueuedWork(rectangles));
		bench.prepare(BFM_COPY);
		copy.push_back(bench.timedDrawAfterQueuedWork(rectangles));
		// After the draws, so that the capture's traces in the driver meet the imposter's first.
		work.push_back(bench.timedQueuedWork(rectangles));
		result.Waits += waitedForQueuedWork(imposter.back(), work.back()) ? 1 : 0;
		result.CopyWaits += waitedForQueuedWork(copy.back(), work.back()) ? 1 : 0;
	}
	result.QueuedImposter = summarise(imposter);
	result.QueuedCopy = summarise(copy);
	result.QueuedWork = summarise(work);
	result.QueuedRectangles = rectangles;
	result.WaitProbes = WaitProbes;
}

//! Every frame of one mode, for a profiler; a capture frame after an imposter frame.
void measureOnly(BenchScene& bench, u32 rounds, BenchFrameMode only, SizeResult& result)
{
	std::vector<double> samples;
	for (u32 round = 0; round < WarmUpRounds + rounds; ++round)
		for (u32 frame = 0; frame < LightStepsPerRound; ++frame)
		{
			if (only == BFM_CAPTURE)
			{
				bench.prepare(BFM_IMPOSTER);
				bench.timedFrame();
			}
			bench.prepare(only);
			const double ms = bench.timedFrame();
			if (round >= WarmUpRounds)
				samples.push_back(ms);
		}
	result.Modes[only] = summarise(samples);
	result.HeavyFrames = result.LightFrames = u32(samples.size());
}

//! Runs of pipelined frames per round, and imposter frames before the capture in each.
const u32 PipelinedStepsPerRound = 2;
const u32 PipelinedImposterFrames = 3;

//! Pipelined frame times and their ratios.
struct PipelinedSamples
{
	std::vector<double> Imposter, Capture, AfterCapture, Mesh, AfterMesh;
	std::vector<double> CaptureOverMesh, AfterOverImposter, AfterMeshOverImposter,
			MeshOverImposter;
};

//! One run of pipelined frames: imposters, capture, the imposter after it, mesh, imposter.
/** Each frame after one of the mode before it in the demo: an imposter
frame after an imposter frame, a capture frame after an imposter frame, a
mesh frame after a mesh frame. The imposter frame after the mesh frame is
the yardstick for the one after the capture: any heavy frame leaves the next
one a little dearer. */
void pipelinedRound(BenchScene& bench, bool counted, PipelinedSamples& samples)
{
	const auto frame = [&bench](BenchFrameMode mode) {
		bench.prepare(mode);
		return bench.pipelinedFrame();
	};
	bench.startPipeline();
	frame(BFM_IMPOSTER);
	const double imposter = medianOf(PipelinedImposterFrames, [&] { return frame(BFM_IMPOSTER); });
	const double capture = frame(BFM_CAPTURE);
	const double after = frame(BFM_IMPOSTER);
	frame(BFM_MESH);
	const double mesh = frame(BFM_MESH);
	const double afterMesh = frame(BFM_IMPOSTER);
	if (!counted)
		return;
	samples.Imposter.push_back(imposter);
	samples.Capture.push_back(capture);
	samples.AfterCapture.push_back(after);
	samples.Mesh.push_back(mesh);
	samples.AfterMesh.push_back(afterMesh);
	samples.CaptureOverMesh.push_back(capture / mesh);
	samples.AfterOverImposter.push_back(after / imposter);
	samples.AfterMeshOverImposter.push_back(afterMesh / imposter);
	samples.MeshOverImposter.push_back(mesh / imposter);
}

//! Times every mode on one mesh; empty on success, otherwise the reason.
/** A round first draws CaptureStepsPerRound steps: an imposter frame, a
capture frame, then a mesh frame and ImposterFramesPerStep imposter frames,
each mode right after an uncounted frame of its own, as the demo draws them,
in an order that alternates. A capture frame follows an imposter frame, as
in the demo; it is set against the mesh frame of its step, and the mesh
frame against the imposter frames. Then, after an uncounted imposter frame, LightStepsPerRound
steps of one imposter, one copy and one absent frame, in an order that
shifts every step. A frame right after a heavy one costs more, whatever it
draws (at 224 thousand triangles an absent frame took 2.7 ms instead of
1.5), but the light modes may follow one another frame by frame, so that
each ratio of them sets frames a millisecond apart. Every ratio is the
median of such side-by-side ratios: the machine's speed, which drifts over a
run, cancels. Last, the round's runs of pipelined frames. */
std::string measureSize(const std::string& meshDir, u32 rounds, BenchFrameMode only,
		SizeResult& result)
{
	BenchScene bench;
	if (const char* error = bench.open(meshDir.c_str()))
		return error;
	result.Triangles = bench.getTriangleCount();
	result.Rounds = rounds;

	bench.placeCamera(BenchFarEye, DemoCameraStartTarget);
	// The first capture makes the imposter that the other modes show or hide.
	bench.prepare(BFM_CAPTURE);
	bench.timedFrame();
	if (only < BFM_COUNT)
		measureOnly(bench, rounds, only, result);
	else
	{
		std::vector<double> samples[BFM_COUNT];
		std::vector<double> meshOverImposter;
		std::vector<double> captureOverMesh;
		std::vector<double> imposterOverAbsent;
		std::vector<double> copyOverAbsent;
		PipelinedSamples pipelined;
		// One frame of the mode; its time, and kept among the samples if counted.
		const auto frame = [&bench, &samples](BenchFrameMode mode, bool counted) {
			bench.prepare(mode);
			const double ms = bench.timedFrame();
			if (counted)
				samples[mode].push_back(ms);
			return ms;
		};
		for (u32 round = 0; round < WarmUpRounds + rounds; ++round)
		{
			const bool counted = round >= WarmUpRounds;
			for (u32 step = 0; step < CaptureStepsPerRound; ++step)
			{
				frame(BFM_IMPOSTER, false);
				const double captureMs = frame(BFM_CAPTURE, counted);
				// Mesh first in one step, the imposter in the next.
				const BenchFrameMode orders[2][2] = { { BFM_MESH, BFM_IMPOSTER },
					{ BFM_IMPOSTER, BFM_MESH } };
				double ms[BFM_COUNT];
				for (BenchFrameMode mode : orders[(step + round) % 2])
				{
					frame(mode, false);
					// The imposter's frames, counted in the light steps, scatter
					// far more than the mesh's: the step takes the median of a few.
					const u32 frames = mode == BFM_MESH ? 1 : ImposterFramesPerStep;
					ms[mode] = medianOf(frames, [&] { return frame(mode, counted && mode == BFM_MESH); });
				}
				if (counted)
				{
					meshOverImposter.push_back(ms[BFM_MESH] / ms[BFM_IMPOSTER]);
					captureOverMesh.push_back(captureMs / ms[BFM_MESH]);
				}
			}

			frame(BFM_IMPOSTER, false);
			for (u32 step = 0; step < LightStepsPerRound; ++step)
			{
				double ms[BFM_COUNT];
				for (u32 k = 0; k < LightModeCount; ++k)
				{
					const BenchFrameMode mode = LightModes[(k + step + round) % LightModeCount];
					ms[mode] = frame(mode, counted);
				}
				if (counted)
				{
					imposterOverAbsent.push_back(ms[BFM_IMPOSTER] / ms[BFM_ABSENT]);
					copyOverAbsent.push_back(ms[BFM_COPY] / ms[BFM_ABSENT]);
				}
			}

			for (u32 step = 0; step < PipelinedStepsPerRound; ++step)
				pipelinedRound(bench, counted, pipelined);
		}
		result.PairedMeshOverImposter = summarise(meshOverImposter).Median;
		result.PairedCaptureOverMesh = summarise(captureOverMesh).Median;
		result.PairedImposterOverAbsent = summarise(imposterOverAbsent).Median;
		result.PairedCopyOverAbsent = summarise(copyOverAbsent).Median;
		for (int m = 0; m < BFM_COUNT; ++m)
			result.Modes[m] = summarise(samples[m]);
		result.HeavyFrames = u32(samples[BFM_MESH].size());
		result.LightFrames = u32(samples[BFM_IMPOSTER].size());
		result.PipelinedImposter = summarise(pipelined.Imposter);
		result.PipelinedCapture = summarise(pipelined.Capture);
		result.PipelinedAfterCapture = summarise(pipelined.AfterCapture);
		result.PipelinedMesh = summarise(pipelined.Mesh);
		result.PipelinedAfterMesh = summarise(pipelined.AfterMesh);
		result.PipelinedCaptureOverMesh = summarise(pipelined.CaptureOverMesh).Median;
		result.PipelinedAfterOverImposter = summarise(pipelined.AfterOverImposter).Median;
		result.PipelinedAfterMeshOverImposter = summarise(pipelined.AfterMeshOverImposter).Median;
		result.PipelinedMeshOverImposter = summarise(pipelined.MeshOverImposter).Median;
		measureWaits(bench, result);
	}

	// A capture frame that took no picture was timed as something else.
	result.CaptureFrames = bench.getCaptureFrames();
	if (bench.getMissedCaptures())
		return std::to_string(bench.getMissedCaptures()) + " of " + std::to_string(result.CaptureFrames)
				+ " capture frames took no picture at " + std::to_string(result.Triangles)
				+ " triangles; no figures";
	result.SceneReleaseRetries = bench.getManager()->getSceneReleaseRetries();
	result.SceneReleaseGiveUps = bench.getManager()->getSceneReleaseGiveUps();
	return std::string();
}

//! The fidelity report: one mesh, many viewpoints; the exit status.
int runFidelity(const Options& options)
{
	BenchScene bench;
	if (const char* error = bench.open(options.MeshDirs.front().c_str()))
	{
		std::fprintf(stderr, "imposter-bench: %s\n", error);
		return 1;
	}
	const std::vector<FidelityResult> results = measureFidelity(bench);
	const std::vector<JumpResult> jumps = measureJumps(bench);
	const std::vector<LookBackResult> lookBacks = measureLookBacks(bench);
	std::string error;
	const std::vector<FarStartResult> farStarts = measureFarStarts(options.MeshDirs.front(), error);
	if (!error.empty())
	{
		std::fprintf(stderr, "imposter-bench: %s\n", error.c_str());
		return 1;
	}
	printFidelity(results, jumps);
	printSecondLooks(lookBacks, farStarts);
	if (!writeFidelityCsv(results, jumps, options.Csv))
	{
		std::fprintf(stderr, "imposter-bench: cannot write %s\n", options.Csv.c_str());
		return 1;
	}
	std::printf("\nCSV: %s\n", options.Csv.c_str());
	return 0;
}

//! Above this many buildings a city's flight back judges at most Options::LargePoses poses.
const u32 LargeCity = 1600;

//! The poses judged in a city of more than LargeCity buildings.
u32 largePoses(const Options& options)
{
	return options.LargePoses ? std::min(options.Poses, options.LargePoses) : options.Poses;
}

//! The city benchmark: one city after the other, each on a device of its own; the exit status.
int runCity(const Options& options)
{
	std::vector<CityResult> results;
	bool documented = false;
	for (u32 buildings : options.Buildings)
		for (CityPolicy policy : options.Policies)
			for (City::E_PICTURE_STORE store : options.Stores)
			{
				CityResult result;
				// The last city's start view, under the first policy and store, is the documentation's picture.
				const bool picture = buildings == options.Buildings.back() && !documented;
				documented = documented || picture;
				const u32 poses = buildings > LargeCity ? largePoses(options) : options.Poses;
				const std::string error = measureCity(buildings, policy, store, options.Lit, poses,
						picture ? options.Picture : std::string(), picture ? options.WorstPose : std::string(), result);
				if (!error.empty())
				{
					std::fprintf(stderr, "imposter-bench: %s\n", error.c_str());
					return 1;
				}
				std::fprintf(stderr, "imposter-bench: a city of %u buildings measured, pictures by %s, in %s\n",
						buildings, policyName(policy), storeName(store));
				results.push_back(result);
			}
	if (options.Lit)
		printLitCityTable(results, options.Poses);
	else
		printCityTable(results, options.Poses, largePoses(options), LargeCity);
	if (!(options.Lit ? writeLitCityCsv(results, options.Csv) : writeCityCsv(results, options.Csv)))
	{
		std::fprintf(stderr, "imposter-bench: cannot write %s\n", options.Csv.c_str());
		return 1;
	}
	if (!options.FlightCsv.empty() && !writeFlightCsv(results, options.FlightCsv))
	{
		std::fprintf(stderr, "imposter-bench: cannot write %s\n", options.FlightCsv.c_str());
		return 1;
	}
	std::printf("\nCSV: %s\n", options.Csv.c_str());
	return 0;
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	// Initialisation
	Options options;
	if (const char* error = parseOptions(argc, argv, options))
	{
		std::fprintf(stderr, "imposter-bench: %s\n", error);
		return 2;
	}

	if (options.Fidelity)
		return runFidelity(options);
	if (options.City)
		return runCity(options);
	if (options.StartUp)
		return runStartUpBench(options.Buildings);
	if (options.Split)
		return runFrameSplit(options.Buildings, options.Moving);

	// Loop: one size after the other, each on a device of its own.
	std::vector<SizeResult> results;
	for (const std::string& dir : options.MeshDirs)
	{
		SizeResult result;
		const std::string error = measureSize(dir, options.Rounds, options.Only, result);
		if (!error.empty())
		{
			std::fprintf(stderr, "imposter-bench: %s\n", error.c_str());
			return 1;
		}
		std::fprintf(stderr, "imposter-bench: %u triangles measured\n", result.Triangles);
		results.push_back(result);
	}

	// De-initialisation: the figures.
	printTable(results, BenchFarDistance);
	if (!writeCsv(results, options.Csv))
	{
		std::fprintf(stderr, "imposter-bench: cannot write %s\n", options.Csv.c_str());
		return 1;
	}
	std::printf("\nCSV: %s\n", options.Csv.c_str());
	return 0;
}
