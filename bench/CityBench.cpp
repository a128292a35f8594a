#include "CityBench.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "DemoScene.h"
#include "ImageCompare.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! What a frame of the city bench draws for the buildings.
enum CityMode
{
	CM_MESH, //!< every building as itself, no box lines
	CM_IMPOSTER, //!< as the city program: the managers decide, and capture
	CM_ABSENT //!< nothing: the limit
};

//! Resident memory of this process, KiB, or -1.
long residentKiB()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 6, "VmRSS:") == 0)
			return std::atol(line.c_str() + 6);
	return -1;
}

//! The city on a device of its own, its virtual time advanced by the imposter frames alone.
class CityBench
{
public:
	~CityBench()
	{
		delete Town;
		if (Device)
			Device->drop();
	}

	const char* open(u32 buildings)
	{
		Device = createTestDevice(video::EDT_OPENGL);
		if (!Device)
			return "cannot open an 800x600 OpenGL window";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		if (!Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
			return "the OpenGL driver cannot render into textures";
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(0);
		Camera = Smgr->addCameraSceneNode();
		Camera->setNearValue(CityNearValue);
		Camera->setFarValue(CityFarValue);
		// The mesh loaded and the driver started before the count begins, so
		// that what it adds is the city's nodes, managers and pictures.
		if (!loadDemoMesh(Smgr, &Problem))
			return Problem.c_str();
		Driver->beginScene(true, true, CityClearColor);
		Smgr->drawAll();
		Driver->endScene();
		ResidentBefore = residentKiB();
		Town = new City;
		if (!Town->build(Device, buildings, &Problem))
			return Problem.c_str();
		return 0;
	}

	void placeCamera(const core::vector3df& eye, const core::vector3df& target)
	{
		Camera->setPosition(eye);
		Camera->setTarget(target);
		refreshCamera(Camera);
	}

	//! Draws one frame of the mode and returns its time in ms; the frame's pixels if asked.
	double frame(CityMode mode, Image* pixels = nullptr)
	{
		const std::vector<scene::IMeshSceneNode*>& nodes = Town->getBuildings();
		const std::vector<ImposterManager*>& managers = Town->getManagers();
		// The managers' own choice stays as they left it, for their next frame.
		Shown.resize(nodes.size());
		if (mode != CM_IMPOSTER)
			for (u32 i = 0; i < nodes.size(); ++i)
			{
				Imposter* imposter = managers[i]->getImposter();
				Shown[i] = imposter && imposter->isVisible();
				if (imposter)
					imposter->setVisible(false);
				nodes[i]->setVisible(mode == CM_MESH);
				nodes[i]->setDebugDataVisible(scene::EDS_OFF);
			}

		// Both waits keep the queued work of other frames out of this one's time.
		glFinish();
		const auto start = std::chrono::steady_clock::now();
		Driver->beginScene(true, true, CityClearColor);
		if (mode == CM_IMPOSTER)
			Town->update();
		Smgr->drawAll();
		// Read back before endScene; the frame's time then includes the read.
		if (pixels)
			*pixels = readBackBuffer(Driver);
		Driver->endScene();
		glFinish();
		const auto stop = std::chrono::steady_clock::now();
		Device->run();
		const double ms = std::chrono::duration<double, std::milli>(stop - start).count();

		if (mode != CM_IMPOSTER)
			for (u32 i = 0; i < nodes.size(); ++i)
			{
				if (Imposter* imposter = managers[i]->getImposter())
				{
					imposter->setVisible(Shown[i]);
					nodes[i]->setDebugDataVisible(scene::EDS_BBOX);
				}
				nodes[i]->setVisible(!Shown[i]);
			}
		else
		{
			// Time passes for the managers as it would in the city program.
			VirtualMs += ms;
			Timer->setTime(u32(VirtualMs));
		}
		return ms;
	}

	//! Pictures taken so far by all the managers.
	u32 captures() const
	{
		u32 n = 0;
		for (ImposterManager* manager : Town->getManagers())
			n += manager->getCaptureCount();
		return n;
	}

	//! Managers with a picture.
	u32 pictured() const
	{
		u32 n = 0;
		for (ImposterManager* manager : Town->getManagers())
			n += manager->getCaptureCount() > 0 ? 1 : 0;
		return n;
	}

	//! Whether the engine's culling by the view's planes keeps a node.
	/** The imposters' own culling, against the frustum's bounding box, also
	keeps quads beside the view, whose pictures nobody sees. */
	bool inView(scene::ISceneNode* node) const
	{
		const u32 culling = node->getAutomaticCulling();
		node->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
		const bool seen = !Smgr->isCulled(node);
		node->setAutomaticCulling(culling);
		return seen;
	}

	//! Age of the oldest picture an imposter in view shows, ms of virtual time.
	/** An imposter out of view keeps its picture, unseen, until it is seen again. */
	u32 oldestShownPicture() const
	{
		u32 oldest = 0;
		for (ImposterManager* manager : Town->getManagers())
		{
			Imposter* imposter = manager->getImposter();
			if (imposter && imposter->isVisible() && inView(imposter))
				oldest = core::max_(oldest, Timer->getTime() - manager->getLastRefreshTime());
		}
		return oldest;
	}

	City* Town = nullptr;
	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	long ResidentBefore = 0;
	//! The virtual time, to a fraction of a ms: frames may take less than one.
	double VirtualMs = 0.0;
	std::string Problem;
	std::vector<bool> Shown;
};

//! Beyond this many frames the first round is given up: some building is never seen.
const u32 FirstRoundLimit = 20000;

//! How long the flight lasts, in ms of the imposter frames' own time: four refresh intervals.
const u32 FlightTime = 4 * ImposterManager::RefreshInterval;

} // end anonymous namespace

std::string measureCity(u32 buildings, u32 poses, const std::string& picture, CityResult& result)
{
	CityBench bench;
	if (const char* error = bench.open(buildings))
		return error;
	City& city = *bench.Town;
	result.Buildings = buildings;
	result.Poses = poses;

	// The flight: along the first row, 6000 units in front of it, from beyond
	// its left end to beyond its right, looking at the grid's centre, in
	// FlightTime ms of the imposter frames' own time; every building stays
	// more than 5000 units away, so imposters all.
	const f32 half = 0.5f * city.getExtent().X + 3000.f;
	const core::vector3df from(-half, 3000.f, -6000.f);
	const core::vector3df to(half, 3000.f, -6000.f);
	const core::vector3df target = city.getStartTarget();
	const auto at = [&](f32 fraction) { return from + (to - from) * core::clamp(fraction, 0.f, 1.f); };

	// The first round: from the flight's start, until a manager takes its
	// second picture. Pictures never taken are the oldest of all, so none is
	// retaken while a building in view still has none: the round ends with
	// the last first picture.
	bench.placeCamera(at(0.f), target);
	u32 before = bench.captures();
	double elapsed = 0.0;
	for (u32 frame = 0; frame < FirstRoundLimit; ++frame)
	{
		elapsed += bench.frame(CM_IMPOSTER);
		const u32 now = bench.captures();
		result.MaxCapturesPerFrame = core::max_(result.MaxCapturesPerFrame, now - before);
		before = now;
		const u32 pictures = bench.pictured();
		if (now > pictures)
			break;
		if (pictures > result.Pictured)
		{
			result.Pictured = pictures;
			result.FirstRoundFrames = frame + 1;
			result.FirstRoundMs = elapsed;
		}
	}
	result.ManagersKiB = residentKiB() - bench.ResidentBefore;

	// The city's silhouettes with imposters against its meshes, same view.
	Image withImposters;
	Image withMeshes;
	bench.frame(CM_IMPOSTER, &withImposters);
	bench.frame(CM_MESH, &withMeshes);
	result.CityIou = compareFrames(withMeshes, CityClearColor, withImposters, CityClearColor).Iou;
	if (!picture.empty())
		writeImage(bench.Driver, withImposters, picture.c_str());

	// The flight, frame by frame with imposters, as the city program draws
	// it. At each of poses sample times the pose is also drawn all-mesh and
	// with nothing, side by side with its imposter frame; a frame right after
	// a heavy one costs more, whatever it draws, so an uncounted empty frame
	// follows the mesh. The imposter frames' median and worst are those of
	// the other frames.
	std::vector<double> mesh, imposter, paired, absent, meshOverImposter, imposterOverAbsent;
	const u32 start = bench.Timer->getTime();
	u32 sample = 0;
	for (;;)
	{
		const u32 flown = bench.Timer->getTime() - start;
		if (flown > FlightTime && sample == poses)
			break;
		bench.placeCamera(at(f32(flown) / f32(FlightTime)), target);
		const bool sampled = sample < poses && flown >= sample * FlightTime / (poses - 1);
		double meshMs = 0.0;
		if (sampled)
		{
			meshMs = bench.frame(CM_MESH);
			bench.frame(CM_ABSENT);
		}
		before = bench.captures();
		const double imposterMs = bench.frame(CM_IMPOSTER);
		// The frame times of the city as it runs: an imposter frame right
		// after a mesh frame pays for that, and counts only in its pair.
		if (!sampled)
			imposter.push_back(imposterMs);
		result.MaxCapturesPerFrame = core::max_(result.MaxCapturesPerFrame, bench.captures() - before);
		// Once the first round's pictures, taken while the meshes slowed the
		// frames down, have had time to be retaken.
		if (flown > FlightTime / 2)
			result.OldestPictureAge = core::max_(result.OldestPictureAge, bench.oldestShownPicture());
		if (sampled)
		{
			const double absentMs = bench.frame(CM_ABSENT);
			mesh.push_back(meshMs);
			paired.push_back(imposterMs);
			absent.push_back(absentMs);
			meshOverImposter.push_back(meshMs / imposterMs);
			imposterOverAbsent.push_back(imposterMs / absentMs);
			++sample;
		}
	}
	result.Poses = sample;
	result.FlightFrames = u32(imposter.size() + paired.size());
	result.Mesh = summarise(mesh);
	result.Imposter = summarise(imposter);
	result.Absent = summarise(absent);
	result.PosedImposter = summarise(paired);
	result.MeshOverImposter = summarise(meshOverImposter).Median;
	result.ImposterOverAbsent = summarise(imposterOverAbsent).Median;
	result.WorstOverMedian = result.Imposter.Worst / result.Imposter.Median;
	std::sort(imposter.begin(), imposter.end());
	if (!imposter.empty())
		result.P99OverMedian = imposter[(imposter.size() * 99) / 100] / result.Imposter.Median;
	result.ResidentKiB = residentKiB();
	return std::string();
}

void printCityTable(const std::vector<CityResult>& results)
{
	std::printf("City: 800x600, OpenGL, one capture a frame; a flight of %u ms 6000 units in front"
			" of the first row, every frame with imposters, %u poses of it also all-mesh and with"
			" nothing.\nFrame times in ms, median / 90th percentile; mesh, absent and posed imposter at"
			" the poses, imposter over the rest of the flight; the ratios are medians of per-pose"
			" ratios, so they are those of the posed imposter frames, not of the flight's.\n\n",
			FlightTime, results.empty() ? 0u : results.front().Poses);
	std::printf("| buildings | mesh | posed imposter | imposter | absent | mesh / imposter | imposter / absent"
			" | worst / median (99th percentile / median) | most captures in a frame | oldest picture, ms | city IoU"
			" | first round, frames / ms | pictured | flight frames | resident, MiB | KiB a building |\n");
	std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const CityResult& r : results)
		std::printf("| %u | %.1f / %.1f | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.1f | %.2f | %.2f (%.2f) | %u | %u | %.3f"
				" | %u / %.0f | %u | %u | %.0f | %.0f |\n",
				r.Buildings, r.Mesh.Median, r.Mesh.P90, r.PosedImposter.Median, r.PosedImposter.P90,
				r.Imposter.Median, r.Imposter.P90, r.Absent.Median, r.Absent.P90, r.MeshOverImposter, r.ImposterOverAbsent,
				r.WorstOverMedian, r.P99OverMedian, r.MaxCapturesPerFrame, r.OldestPictureAge, r.CityIou,
				r.FirstRoundFrames, r.FirstRoundMs, r.Pictured, r.FlightFrames, r.ResidentKiB / 1024.0,
				r.Buildings ? double(r.ManagersKiB) / r.Buildings : 0.0);
}

bool writeCityCsv(const std::vector<CityResult>& results, const std::string& fileName)
{
	std::FILE* out = std::fopen(fileName.c_str(), "w");
	if (!out)
		return false;
	std::fprintf(out, "buildings,mesh_over_imposter,worst_over_median,max_captures_per_frame,city_iou,"
			"mesh_ms,mesh_p90_ms,imposter_ms,imposter_p90_ms,imposter_worst_ms,absent_ms,absent_p90_ms,"
			"imposter_over_absent,oldest_picture_ms,first_round_frames,first_round_ms,pictured,"
			"resident_kib,managers_kib,poses,flight_frames,p99_over_median,posed_imposter_ms\n");
	for (const CityResult& r : results)
		std::fprintf(out, "%u,%.3f,%.3f,%u,%.4f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%u,%u,%.1f,%u,%ld,%ld,%u,%u,%.3f,%.3f\n",
				r.Buildings, r.MeshOverImposter, r.WorstOverMedian, r.MaxCapturesPerFrame, r.CityIou,
				r.Mesh.Median, r.Mesh.P90, r.Imposter.Median, r.Imposter.P90, r.Imposter.Worst,
				r.Absent.Median, r.Absent.P90, r.ImposterOverAbsent, r.OldestPictureAge,
				r.FirstRoundFrames, r.FirstRoundMs, r.Pictured, r.ResidentKiB, r.ManagersKiB, r.Poses,
				r.FlightFrames, r.P99OverMedian, r.PosedImposter.Median);
	return std::fclose(out) == 0;
}
