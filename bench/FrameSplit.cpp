#include "FrameSplit.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <GL/gl.h>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "FrameStats.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

using Clock = std::chrono::steady_clock;

//! Frames timed, and frames before them that let the first pictures be taken.
const u32 TimedFrames = 200;
const u32 WarmFrames = 20;
//! A moving camera's step sideways in each timed frame: the city flight's 0.5 units a ms, 16 ms a frame.
const f32 SideStep = 8.f;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
	return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Split
{
	u32 Buildings = 0;
	u32 FarInView = 0;
	double Frame = 0.0;
	double Empty = 0.0;
	double Decisions = 0.0;
	double Drawing = 0.0;
	double Rasteriser = 0.0;
	double ClearAndSwap = 0.0;
	double UpdatesRun = 0.0;
	double DecisionsPerBuilding = 0.0;
	double ReadsPerBuilding = 0.0;
};

//! What the reads below sum up, kept so that they are made.
volatile u64 ReadSink = 0;

//! Starts loading these 64-byte lines of an object.
void prefetchLines(const void* object, std::initializer_list<u32> lines)
{
	for (u32 line : lines)
		__builtin_prefetch(static_cast<const char*>(object) + 64 * line);
}

//! Reads, and does nothing else with, what telling that nothing changed must read of each building, ms.
/** The node's transformation, placement, parent, flags, lists and box, its
imposter's flag and parent, and, in one frame in four as the managers
stagger them, the lines of its materials: a floor of the decisions, which
cannot know that a node is unchanged without reading it. The lines are
loaded a few buildings ahead, as the decisions load theirs. */
double readsAlone(const City& city, u32 frame)
{
	const std::vector<scene::IMeshSceneNode*>& nodes = city.getBuildings();
	const std::vector<ImposterManager*>& managers = city.getManagers();
	const u32 ahead = 8;
	const Clock::time_point start = Clock::now();
	u64 sum = 0;
	for (u32 i = 0; i < nodes.size(); ++i)
	{
		if (i + ahead < nodes.size())
		{
			// A node's first four, and the eighth, where a mesh node keeps its
			// mesh, which its box is read from; an imposter's first and fourth.
			prefetchLines(nodes[i + ahead], { 0, 1, 2, 3, 7 });
			if (const Imposter* imposter = managers[i + ahead]->getImposter())
				prefetchLines(imposter, { 0, 3 });
		}
		scene::IMeshSceneNode* node = nodes[i];
		const f32* m = node->getAbsoluteTransformation().pointer();
		const f32 values[] = { m[0], m[15], node->getPosition().X, node->getRotation().X, node->getScale().Z,
			node->getParent()->getAbsoluteTransformation()[12], node->getBoundingBox().MaxEdge.Z };
		for (f32 value : values)
			sum += u64(value);
		sum += node->isVisible() + node->getAnimators().getSize() + node->getChildren().getSize();
		if (const Imposter* imposter = managers[i]->getImposter())
			sum += imposter->isVisible() + reinterpret_cast<std::uintptr_t>(imposter->getParent());
		if ((frame + i) % 4 == 0)
			for (u32 k = 0; k < node->getMaterialCount(); ++k)
			{
				const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&node->getMaterial(k));
				for (u32 at = 0; at < sizeof(video::SMaterial); at += 64)
					sum += bytes[at];
			}
	}
	const Clock::time_point stop = Clock::now();
	ReadSink = sum;
	return millisecondsBetween(start, stop);
}

//! Far buildings in view, by the engine's culling by the view's planes.
u32 farInView(const City& city, scene::ISceneManager* smgr)
{
	const core::vector3df eye = smgr->getActiveCamera()->getAbsolutePosition();
	u32 n = 0;
	for (scene::IMeshSceneNode* node : city.getBuildings())
		n += node->getAbsolutePosition().getDistanceFrom(eye) > ImposterManager::FarDistance && !smgr->isCulled(node)
				? 1
				: 0;
	return n;
}

//! One city on a device of its own; empty, or what went wrong.
std::string measure(u32 buildings, bool moving, Split& split)
{
	split.Buildings = buildings;
	IrrlichtDevice* device = createTestDevice(video::EDT_OPENGL, core::dimension2du(800, 600));
	if (!device)
		return "no OpenGL window; is a display (Xvfb) running?";
	video::IVideoDriver* driver = device->getVideoDriver();
	scene::ISceneManager* smgr = device->getSceneManager();
	ITimer* timer = device->getTimer();
	timer->stop();
	scene::ICameraSceneNode* camera = smgr->addCameraSceneNode();
	camera->setNearValue(CityNearValue);
	camera->setFarValue(CityFarValue);
	std::string problem;
	{
		City city;
		if (!city.build(device, buildings, &problem))
		{
			device->drop();
			return problem;
		}
		camera->setPosition(city.getStartPosition());
		camera->setTarget(city.getStartTarget());

		std::vector<double> frame, decisions, drawing, rasteriser, clearAndSwap, updates, farInViews, perBuilding, reads,
				empty;
		for (u32 i = 0; i < WarmFrames + TimedFrames; ++i)
		{
			// Moving, sideways along the first row, looking at the grid's centre.
			if (moving && i >= WarmFrames)
				camera->setPosition(camera->getPosition() + core::vector3df(SideStep, 0.f, 0.f));
			glFinish();
			const Clock::time_point start = Clock::now();
			driver->beginScene(true, true, CityClearColor);
			const Clock::time_point cleared = Clock::now();
			city.update();
			const Clock::time_point decided = Clock::now();
			smgr->drawAll();
			const Clock::time_point drawn = Clock::now();
			glFinish();
			const Clock::time_point rasterised = Clock::now();
			driver->endScene();
			glFinish();
			const Clock::time_point swapped = Clock::now();
			// Where the next frame's decisions start: after the rasteriser and the swap.
			const double readTime = readsAlone(city, city.getBudget().getFrame() + 1);
			device->run();
			timer->setTime(timer->getTime() + 16);
			if (i < WarmFrames || city.getBudget().getCapturesThisFrame() > 0)
				continue;
			frame.push_back(millisecondsBetween(start, swapped));
			decisions.push_back(millisecondsBetween(cleared, decided));
			drawing.push_back(millisecondsBetween(decided, drawn));
			rasteriser.push_back(millisecondsBetween(drawn, rasterised));
			clearAndSwap.push_back(millisecondsBetween(start, cleared) + millisecondsBetween(rasterised, swapped));
			updates.push_back(double(city.getBudget().getUpdatesRun()));
			// Counted after the frame's clock stopped, where its camera stood.
			farInViews.push_back(double(farInView(city, smgr)));
			perBuilding.push_back(decisions.back() * 1e6 / core::max_(farInViews.back(), 1.0));
			reads.push_back(readTime * 1e6 / core::max_(farInViews.back(), 1.0));
		}
		if (frame.empty())
		{
			device->drop();
			return "every timed frame of the city of " + std::to_string(buildings) + " took a picture";
		}

		// The empty frame: nothing of the city drawn, the managers left as they are.
		for (ImposterManager* manager : city.getManagers())
			if (Imposter* imposter = manager->getImposter())
				imposter->setVisible(false);
		for (scene::IMeshSceneNode* node : city.getBuildings())
			node->setVisible(false);
		for (u32 i = 0; i < WarmFrames + TimedFrames; ++i)
		{
			glFinish();
			const Clock::time_point start = Clock::now();
			driver->beginScene(true, true, CityClearColor);
			smgr->drawAll();
			driver->endScene();
			glFinish();
			const Clock::time_point stop = Clock::now();
			device->run();
			if (i >= WarmFrames)
				empty.push_back(millisecondsBetween(start, stop));
		}
		split.Frame = summarise(frame).Median;
		split.Empty = summarise(empty).Median;
		split.Decisions = summarise(decisions).Median;
		split.Drawing = summarise(drawing).Median;
		split.Rasteriser = summarise(rasteriser).Median;
		split.ClearAndSwap = summarise(clearAndSwap).Median;
		split.UpdatesRun = summarise(updates).Median;
		split.FarInView = u32(summarise(farInViews).Median);
		split.DecisionsPerBuilding = summarise(perBuilding).Median;
		split.ReadsPerBuilding = summarise(reads).Median;
	}
	device->drop();
	return "";
}

} // end anonymous namespace

int runFrameSplit(const std::vector<u32>& buildings, bool moving)
{
	std::vector<Split> splits;
	for (u32 count : buildings)
	{
		Split split;
		const std::string problem = measure(count, moving, split);
		if (!problem.empty())
		{
			std::fprintf(stderr, "imposter-bench: %s\n", problem.c_str());
			return 1;
		}
		splits.push_back(split);
		std::fprintf(stderr, "imposter-bench: the frame of a city of %u buildings split\n", count);
	}
	if (moving)
		std::printf("The frame without captures of the unlit city in the atlas, from its start view moving sideways"
				" %.0f units a frame, 800x600, OpenGL, part by part between waits for the driver; medians of the"
				" %u frames that took no picture, ms.\n\n",
				SideStep, TimedFrames);
	else
		std::printf("The frame without captures of the unlit city in the atlas, still at its start view, 800x600,"
				" OpenGL, part by part between waits for the driver; medians of %u frames, ms.\n\n", TimedFrames);
	std::printf("Far in view and the decisions a far building in view are the medians of each frame's own. The"
				" reads alone: of every building, only what telling that it is unchanged must read (its node's"
				" placement, flags, lists and box, its imposter's flag and parent, its materials one frame in four),"
				" after the frame, over the same far buildings in view.\n\n");
	std::printf("| buildings | far in view | frame | empty | frame / empty | decisions | scene's drawing"
				" | rasteriser's wait | clear and swap | decisions a far building in view, ns"
				" | the reads alone, ns | updates run |\n");
	std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const Split& s : splits)
		std::printf("| %u | %u | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f |\n", s.Buildings,
				s.FarInView, s.Frame, s.Empty, s.Frame / s.Empty, s.Decisions, s.Drawing, s.Rasteriser, s.ClearAndSwap,
				s.DecisionsPerBuilding, s.ReadsPerBuilding, s.UpdatesRun);
	return 0;
}
