// What the per-frame decision costs: ImposterManager::update alone, on a near
// frame, on a far frame between captures and on a far frame looking away
// from the node when a capture is due, in time and in allocations.
//
//   imposter-update-bench [Google Benchmark options]
//
// The manager runs on the demo's scene and the real OpenGL driver (it needs a
// display: run it under xvfb-run without one), with the device's virtual
// timer stopped so that no capture can fall due while it is timed. Every
// allocation of the process is counted by the replaced global operator new;
// "allocs" is the count per call of update. For comparison, a far frame whose
// update does capture: its allocations are the engine's (the OpenGL driver's
// setMaterial copies a texture matrix onto the heap as the mesh draws, in
// every mesh frame alike), not the manager's. Run from the repository root:
// the scene loads media/BO1.obj.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <irrlicht.h>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>
#include <imposter/NodeLooks.h>
#include <imposter/SceneLights.h>

#include "BenchScene.h"

using namespace irr;

namespace
{

std::atomic<unsigned long> Allocations(0);

void* countedAllocation(std::size_t size)
{
	Allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

} // end anonymous namespace

// Every form of the global allocation functions ends here, so that nothing
// the manager or the engine allocates escapes the count.
void* operator new(std::size_t size)
{
	return countedAllocation(size);
}

void* operator new[](std::size_t size)
{
	return countedAllocation(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	Allocations.fetch_add(1, std::memory_order_relaxed);
	return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	Allocations.fetch_add(1, std::memory_order_relaxed);
	return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept
{
	std::free(p);
}

void operator delete[](void* p) noexcept
{
	std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
	std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
	std::free(p);
}

namespace
{

BenchScene* Bench = 0;

//! The demo's start position: about 3360 units from the tracked node.
const core::vector3df& NearEye = DemoCameraStartPosition;

//! Times update at the camera position given; checks what it left visible.
/** \param start What the frame before showed: a far frame between captures
changes nothing, so it is the state the latest capture left. */
void timeUpdate(benchmark::State& state, const core::vector3df& eye, BenchFrameMode start,
		bool expectImposter, const core::vector3df& target = DemoCameraStartTarget)
{
	Bench->placeCamera(eye, target);
	Bench->prepare(start);
	ImposterManager* manager = Bench->getManager();
	const unsigned long before = Allocations.load(std::memory_order_relaxed);
	for (auto _ : state)
		manager->update();
	const unsigned long allocations = Allocations.load(std::memory_order_relaxed) - before;

	state.counters["allocs"] = benchmark::Counter(double(allocations),
			benchmark::Counter::kAvgIterations);
	const bool imposterShown = manager->getImposter()->isVisible()
			&& !Bench->getScene().TrackedNode->isVisible();
	if (imposterShown != expectImposter)
		state.SkipWithError("update did not take the branch this benchmark is for");
}

//! Whether a far frame facing the node takes a picture now: whether a capture is due.
/** Takes it, if so. From neither the imposter nor the node shown, only a
capture shows the imposter. */
bool captureIsDue()
{
	Bench->placeCamera(BenchFarEye, DemoCameraStartTarget);
	Bench->prepare(BFM_ABSENT);
	Bench->timedFrame();
	return Bench->getManager()->getImposter()->isVisible();
}

void nearFrame(benchmark::State& state)
{
	timeUpdate(state, NearEye, BFM_IMPOSTER, false);
}

void farFrameBetweenCaptures(benchmark::State& state)
{
	timeUpdate(state, BenchFarEye, BFM_IMPOSTER, true);
	if (captureIsDue())
		state.SkipWithError("a capture fell due: update was not between captures");
}

//! A far frame looking away from the node with a capture due: the view test finds it out of view.
/** What every far frame costs while the user looks away once a capture has
fallen due: the camera brought up to date and the node's box against the
view frustum, and no picture. */
void farFrameLookingAway(benchmark::State& state)
{
	Bench->prepare(BFM_CAPTURE);
	timeUpdate(state, BenchFarEye, BFM_IMPOSTER, true, BenchFarEye * 2.f);
	// Had any of the timed updates captured, none would be due now.
	if (!captureIsDue())
		state.SkipWithError("the timed updates captured, or no capture was due");
}

//! A far frame whose update captures: what the decision costs when it acts.
/** Each update runs inside a frame, as in the demo, with the timer set past
the interval; only update and the wait for its drawing are timed, and only
update's allocations counted. */
void farFrameWithCapture(benchmark::State& state)
{
	Bench->placeCamera(BenchFarEye, DemoCameraStartTarget);
	ImposterManager* manager = Bench->getManager();
	video::IVideoDriver* driver = Bench->getDriver();
	unsigned long allocations = 0;
	u32 missed = 0;
	for (auto _ : state)
	{
		state.PauseTiming();
		Bench->prepare(BFM_CAPTURE);
		manager->getImposter()->setVisible(false);
		Bench->getScene().TrackedNode->setVisible(true);
		driver->beginScene(true, true, Bench->ClearColor);
		glFinish();
		state.ResumeTiming();

		const unsigned long before = Allocations.load(std::memory_order_relaxed);
		manager->update();
		allocations += Allocations.load(std::memory_order_relaxed) - before;
		// The driver draws on threads of its own: the capture is done only
		// once they are.
		glFinish();

		state.PauseTiming();
		driver->endScene();
		// The capture shows the imposter, hidden before it.
		missed += manager->getImposter()->isVisible() ? 0 : 1;
		state.ResumeTiming();
	}
	state.counters["allocs"] = benchmark::Counter(double(allocations),
			benchmark::Counter::kAvgIterations);
	if (missed)
		state.SkipWithError("an update took no picture");
}

//! What a far frame of a manager sharing a budget adds to compare its node's looks with its capture's.
/** The demo's building as a lit node would be summed up (its materials,
the scene's ambient light and, here, no light node), against the far frame
between captures above: the share of a frame's decision the watch costs. */
void looksDigest(benchmark::State& state)
{
	scene::IMeshSceneNode* node = Bench->getScene().TrackedNode;
	scene::ISceneManager* smgr = node->getSceneManager();
	SceneLights lights;
	lights.gather(smgr);
	const core::vector3df centre = node->getTransformedBoundingBox().getCenter();
	const f32 radius = node->getTransformedBoundingBox().getExtent().getLength() * 0.5f;
	u64 digest = 0;
	for (auto _ : state)
	{
		bool lit = false;
		const u64 looks = NodeLooks::digest(node, smgr->getVideoDriver(), 10000, lit);
		digest ^= NodeLooks::withLights(looks, lights, centre, radius);
		benchmark::DoNotOptimize(digest);
	}
}

} // end anonymous namespace

BENCHMARK(nearFrame)->Name("ImposterManager::update/near");
BENCHMARK(farFrameBetweenCaptures)->Name("ImposterManager::update/far_between_captures");
BENCHMARK(farFrameWithCapture)->Name("ImposterManager::update/far_with_capture")
		->Unit(benchmark::kMicrosecond);
BENCHMARK(farFrameLookingAway)->Name("ImposterManager::update/far_looking_away_when_due");
BENCHMARK(looksDigest)->Name("NodeLooks::digest/demo_building");

int main(int argc, char** argv)
{
	// Initialisation
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 2;
	BenchScene bench;
	if (const char* error = bench.open("."))
	{
		std::fprintf(stderr, "imposter-update-bench: %s\n", error);
		return 1;
	}
	Bench = &bench;
	// One far frame with its capture makes the imposter, as in the demo; the
	// stopped timer then keeps every later far frame between captures.
	bench.placeCamera(BenchFarEye, DemoCameraStartTarget);
	bench.prepare(BFM_CAPTURE);
	bench.timedFrame();
	if (!bench.getManager()->getImposter())
	{
		std::fprintf(stderr, "imposter-update-bench: the first far frame made no imposter\n");
		return 1;
	}

	// Loop
	benchmark::RunSpecifiedBenchmarks();

	// De-initialisation
	benchmark::Shutdown();
	Bench = 0;
	return 0;
}
