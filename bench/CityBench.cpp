#include "CityBench.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>

#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "DemoScene.h"
#include "DrawCallCount.h"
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
	CM_ABSENT, //!< nothing: the limit
	CM_SHOWN //!< what the last imposter frame showed, drawn again without an update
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

	const char* open(u32 buildings, City::E_PICTURE_STORE store, bool lit)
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
		Town = new City(store);
		Town->setLit(lit);
		Town->setVanes(lit);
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
		const bool managed = mode == CM_IMPOSTER || mode == CM_SHOWN;
		if (!managed)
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
		const unsigned long drawsBefore = drawCallsSoFar();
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
		DrawCalls = u32(drawCallsSoFar() - drawsBefore);
		Device->run();
		const double ms = std::chrono::duration<double, std::milli>(stop - start).count();

		if (!managed)
			for (u32 i = 0; i < nodes.size(); ++i)
			{
				if (Imposter* imposter = managers[i]->getImposter())
				{
					imposter->setVisible(Shown[i]);
					nodes[i]->setDebugDataVisible(scene::EDS_BBOX);
				}
				nodes[i]->setVisible(!Shown[i]);
			}
		else if (mode == CM_IMPOSTER)
		{
			// Time passes for the managers as it would in the city program.
			VirtualMs += ms;
			Timer->setTime(u32(VirtualMs));
		}
		return ms;
	}

	//! Whether the lit city's ground is drawn in KeyColor, for the frames judged, or as itself.
	/** Lit, a wall in the shade comes within the silhouettes' tolerance of
	the ground's colour, which would count as no building; no building's
	colour comes near the key. Only the ground's colour changes, not its
	depth, so the frames still show where it hides a building. */
	void keyGround(bool keyed)
	{
		scene::IMeshSceneNode* ground = Town->getGround();
		if (!ground || keyed == GroundKeyed)
			return;
		GroundKeyed = keyed;
		video::SMaterial& material = ground->getMaterial(0);
		if (keyed)
		{
			GroundMaterial = material;
			material.AmbientColor.set(255, 0, 0, 0);
			material.DiffuseColor.set(255, 0, 0, 0);
			material.EmissiveColor = KeyColor;
		}
		else
			material = GroundMaterial;
	}

	//! Pictures taken so far by all the managers.
	u32 captures() const
	{
		u32 n = 0;
		for (ImposterManager* manager : Town->getManagers())
			n += manager->getCaptureCount();
		return n;
	}

	//! Bytes of texture the pictures cover now: the atlas's tiles in use, or the own render targets.
	u64 textureBytes() const
	{
		if (const ImposterAtlas* atlas = Town->getAtlas())
			return atlas->getTileBytes();
		u64 bytes = 0;
		for (ImposterManager* manager : Town->getManagers())
			if (manager->hasRenderTarget())
				bytes += u64(ImposterManager::RenderTargetSize) * ImposterManager::RenderTargetSize * 4;
		return bytes;
	}

	//! Managers with a picture.
	u32 pictured() const
	{
		u32 n = 0;
		for (ImposterManager* manager : Town->getManagers())
			n += manager->hasPicture() ? 1 : 0;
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

	//! Whether a building is far from the camera, as its manager judges it.
	bool far(scene::ISceneNode* node) const
	{
		return node->getAbsolutePosition().getDistanceFrom(Camera->getAbsolutePosition())
				> ImposterManager::FarDistance;
	}

	//! Far buildings in view, however drawn.
	u32 farInView() const
	{
		u32 n = 0;
		for (scene::IMeshSceneNode* node : Town->getBuildings())
			n += far(node) && inView(node) ? 1 : 0;
		return n;
	}

	//! Far buildings in view that the last frame drew as their mesh.
	u32 meshesInView() const
	{
		u32 n = 0;
		for (scene::IMeshSceneNode* node : Town->getBuildings())
			n += node->isVisible() && far(node) && inView(node) ? 1 : 0;
		return n;
	}

	//! Age of the oldest picture of a far building in view, ms of virtual time.
	/** A building shown as its mesh for lack of a picture counts as pictured
	at the city's start; one out of view keeps its picture, unseen, until it
	is seen again, and does not count. */
	u32 oldestPictureInView() const
	{
		u32 oldest = 0;
		const std::vector<scene::IMeshSceneNode*>& nodes = Town->getBuildings();
		const std::vector<ImposterManager*>& managers = Town->getManagers();
		for (u32 i = 0; i < nodes.size(); ++i)
		{
			if (!far(nodes[i]) || !inView(nodes[i]))
				continue;
			const bool pictured = managers[i]->hasPicture() && !nodes[i]->isVisible();
			oldest = core::max_(oldest, Timer->getTime() - (pictured ? managers[i]->getLastRefreshTime() : 0u));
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
	//! Draw calls of the latest frame, captures included.
	u32 DrawCalls = 0;
	//! The virtual time, to a fraction of a ms: frames may take less than one.
	double VirtualMs = 0.0;
	std::string Problem;
	std::vector<bool> Shown;
	//! The ground's own material while it is keyed.
	video::SMaterial GroundMaterial;
	bool GroundKeyed = false;
	static const video::SColor KeyColor;
};

const video::SColor CityBench::KeyColor(255, 255, 0, 255);

//! Beyond this many frames the warm-up is given up: some building is never pictured.
const u32 WarmupLimit = 20000;

//! How long the flight lasts, ms of the imposter frames' own time: half sideways, half towards the city.
const u32 FlightTime = 8000;

//! The camera's own speed, units a millisecond, as the demo's camera flies.
const f32 FlightSpeed = 0.5f;

//! How long the camera stands still after the warm-up, ms.
const u32 StillTime = 3000;

} // end anonymous namespace

const char* policyName(CityPolicy policy)
{
	return policy == CP_BY_ERROR ? "error" : "oldest";
}

const char* storeName(City::E_PICTURE_STORE store)
{
	return store == City::EPS_ATLAS ? "atlas" : "own";
}

std::string measureCity(u32 buildings, CityPolicy policy, City::E_PICTURE_STORE store, bool lit, u32 poses,
		const std::string& picture, const std::string& worstPose, CityResult& result)
{
	CityBench bench;
	if (const char* error = bench.open(buildings, store, lit))
		return error;
	City& city = *bench.Town;
	result.Buildings = buildings;
	result.Policy = policy;
	result.Store = store;
	result.Lit = lit;
	// Unlit, the sky's one colour is the background; lit, the ground too,
	// so a frame is judged against the pose's frame with no building.
	const auto judge = [lit](const Image& mesh, const Image& shown, const Image& absent) {
		return lit ? compareFrames(mesh, shown, absent) : compareFrames(mesh, CityClearColor, shown, CityClearColor);
	};
	if (policy == CP_OLDEST_FIRST)
	{
		CaptureBudget& budget = city.getBudget();
		budget.setOrder(CaptureBudget::ECO_OLDEST_FIRST);
		budget.setCaptureLimit(1);
		budget.setTimeLimit(0.f);
	}

	// The flight at the camera's own speed: 7500 units in front of the first
	// row, sideways along it, then straight towards it, looking at the
	// grid's centre; every building stays more than 5000 units away.
	const core::vector3df from = city.getStartPosition() + core::vector3df(-0.25f * FlightTime * FlightSpeed, 0.f, -1500.f);
	const core::vector3df target = city.getStartTarget();
	const auto at = [&](u32 flown) {
		const f32 t = f32(core::min_(flown, FlightTime));
		const f32 half = 0.5f * f32(FlightTime);
		return from + core::vector3df(FlightSpeed * core::min_(t, half), 0.f, FlightSpeed * core::max_(t - half, 0.f));
	};

	// The warm-up, standing at the flight's start: until no far building in
	// view is drawn as its mesh.
	bench.placeCamera(at(0), target);
	std::vector<double> warmup;
	for (u32 frame = 0; frame < WarmupLimit; ++frame)
	{
		warmup.push_back(bench.frame(CM_IMPOSTER));
		if (bench.meshesInView() == 0)
			break;
	}
	result.WarmupFrames = u32(warmup.size());
	for (double ms : warmup)
		result.WarmupMs += ms;
	result.Pictured = bench.pictured();
	result.ManagersKiB = residentKiB() - bench.ResidentBefore;
	const FrameTimes warmupTimes = summarise(warmup);
	result.WarmupWorstOverMedian = warmupTimes.Worst / warmupTimes.Median;

	// The city's silhouettes with imposters against its meshes, same view;
	// the mesh frame is also the warm-up's yardstick.
	Image withImposters;
	Image withMeshes;
	bench.keyGround(true);
	bench.frame(CM_IMPOSTER, &withImposters);
	result.WarmupWorstOverMesh = warmupTimes.Worst / bench.frame(CM_MESH, &withMeshes);
	// A mesh frame draws every building in view: when it counts no call,
	// the engine's draws do not reach the counting definitions.
	if (bench.DrawCalls == 0)
		return "a frame of meshes made no draw call that the bench counted: the engine's draw calls do not"
				" reach the bench's own glDrawElements (is the executable's ENABLE_EXPORTS lost?)";
	Image withNothing;
	bench.frame(CM_ABSENT, lit ? &withNothing : nullptr);
	bench.keyGround(false);
	const FrameComparison startView = judge(withMeshes, withImposters, withNothing);
	result.CityIou = startView.Iou;
	result.CityColourMismatch = startView.ColourMismatch;
	if (!picture.empty())
	{
		// Lit, the ground as it is, not keyed.
		Image shown;
		bench.frame(CM_SHOWN, lit ? &shown : nullptr);
		writeImage(bench.Driver, lit ? shown : withImposters, picture.c_str());
	}

	// Standing still: the pictures taken from here are right.
	const u32 stillFrom = bench.Timer->getTime();
	const u32 stillBefore = bench.captures();
	while (bench.Timer->getTime() - stillFrom < StillTime)
		bench.frame(CM_IMPOSTER);
	result.StillCaptures = bench.captures() - stillBefore;
	// In a lit run, both flights with the sun and the vanes moving: what
	// pictures of a living scene meet.
	city.setSunMoving(true);
	city.setVanesTurning(true);

	// The flight out, as the city program runs it: every frame with
	// imposters and nothing else. Its frames give the frame times, the
	// captures a frame and the pictures' ages.
	std::vector<double> imposter, capturesPerFrame, captureMs, noCapture, updateNs, imposterDraws;
	double textureBytes = 0.0;
	u64 textureBytesMost = 0;
	const CaptureBudget& budget = city.getBudget();
	const u32 start = bench.Timer->getTime();
	for (u32 flown = 0; flown <= FlightTime; flown = bench.Timer->getTime() - start)
	{
		bench.placeCamera(at(flown), target);
		imposter.push_back(bench.frame(CM_IMPOSTER));
		capturesPerFrame.push_back(budget.getCapturesThisFrame());
		if (budget.getCapturesThisFrame() > 0)
			captureMs.push_back(budget.getCaptureTimeThisFrame());
		else
		{
			noCapture.push_back(imposter.back());
			updateNs.push_back(bench.Town->getUpdateMilliseconds() * 1e6 / core::max_(bench.farInView(), 1u));
		}
		imposterDraws.push_back(bench.DrawCalls);
		result.ImposterDrawsMost = core::max_(result.ImposterDrawsMost, bench.DrawCalls);
		textureBytes += double(bench.textureBytes());
		textureBytesMost = core::max_(textureBytesMost, bench.textureBytes());
		result.CapturesMost = core::max_(result.CapturesMost, budget.getCapturesThisFrame());
		result.MeshesInViewMost = core::max_(result.MeshesInViewMost, bench.meshesInView());
		if (flown > FlightTime / 2)
			result.OldestPictureAge = core::max_(result.OldestPictureAge, bench.oldestPictureInView());
	}

	// The flight back along the same path, at the same speed, judged: at
	// each of poses times the pose is also drawn all-mesh and with nothing,
	// side by side with its imposter frame; a frame right after a heavy one
	// costs more, whatever it draws, so an uncounted empty frame follows the
	// mesh. The imposter frame as the user saw it is drawn again without an
	// update and read back, to be judged against the mesh frame. The heavy
	// frames would slow the frames after them, so the flight out alone is timed.
	std::vector<double> mesh, paired, absent, meshOverImposter, imposterOverAbsent, ious, mismatches, meshDraws,
			absentDraws;
	Image worstMesh, worstShown, worstAbsent;
	double worstIou = 2.0;
	const u32 back = bench.Timer->getTime();
	u32 sample = 0;
	for (;;)
	{
		const u32 flown = bench.Timer->getTime() - back;
		if (flown > FlightTime && sample == poses)
			break;
		bench.placeCamera(at(FlightTime - core::min_(flown, FlightTime)), target);
		const bool sampled = sample < poses && flown >= sample * FlightTime / (poses - 1);
		double meshMs = 0.0;
		Image meshPixels;
		Image absentPixels;
		bench.keyGround(sampled);
		if (sampled)
		{
			meshMs = bench.frame(CM_MESH, &meshPixels);
			meshDraws.push_back(bench.DrawCalls);
			bench.frame(CM_ABSENT, lit ? &absentPixels : nullptr);
		}
		const double imposterMs = bench.frame(CM_IMPOSTER);
		result.MeshesInViewMost = core::max_(result.MeshesInViewMost, bench.meshesInView());
		if (!sampled)
			continue;
		Image shown;
		bench.frame(CM_SHOWN, &shown);
		bench.keyGround(false);
		const FrameComparison judged = judge(meshPixels, shown, absentPixels);
		const double iou = judged.Iou;
		ious.push_back(iou);
		mismatches.push_back(judged.ColourMismatch);
		result.Flight.push_back(FlightSample{ double(flown), iou, judged.ColourMismatch });
		if (!worstPose.empty() && iou < worstIou)
		{
			worstIou = iou;
			worstMesh = meshPixels;
			worstShown = shown;
			worstAbsent = absentPixels;
		}
		const double absentMs = bench.frame(CM_ABSENT);
		absentDraws.push_back(bench.DrawCalls);
		mesh.push_back(meshMs);
		paired.push_back(imposterMs);
		absent.push_back(absentMs);
		meshOverImposter.push_back(meshMs / imposterMs);
		imposterOverAbsent.push_back(imposterMs / absentMs);
		++sample;
	}
	result.Poses = sample;
	result.FlightFrames = u32(imposter.size());
	result.Mesh = summarise(mesh);
	result.Imposter = summarise(imposter);
	result.Absent = summarise(absent);
	result.PosedImposter = summarise(paired);
	result.MeshOverImposter = summarise(meshOverImposter).Median;
	result.ImposterOverAbsent = summarise(imposterOverAbsent).Median;
	result.WorstOverMedian = result.Imposter.Worst / result.Imposter.Median;
	if (!noCapture.empty())
	{
		result.NoCaptureMs = summarise(noCapture).Median;
		result.NoCaptureOverAbsent = result.NoCaptureMs / result.Absent.Median;
		result.UpdateNsPerBuilding = summarise(updateNs).Median;
	}
	result.ImposterDrawsMedian = summarise(imposterDraws).Median;
	result.MeshDrawsMedian = summarise(meshDraws).Median;
	result.AbsentDrawsMedian = summarise(absentDraws).Median;
	if (!imposter.empty())
		result.TextureKiBPerBuilding = textureBytes / imposter.size() / 1024.0 / buildings;
	result.TextureKiBPerBuildingMost = double(textureBytesMost) / 1024.0 / buildings;
	if (const ImposterAtlas* atlas = city.getAtlas())
	{
		result.Pages = atlas->getPageCount();
		result.Evictions = atlas->getEvictions();
	}
	result.CapturesMedian = summarise(capturesPerFrame).Median;
	const FrameTimes captureTimes = summarise(captureMs);
	result.CaptureMsMedian = captureTimes.Median;
	result.CaptureMsMost = captureTimes.Worst;
	const FrameTimes flightIou = summarise(ious);
	result.FlightIouMedian = flightIou.Median;
	result.FlightIouMin = ious.empty() ? 0.0 : *std::min_element(ious.begin(), ious.end());
	if (lit)
	{
		const FrameTimes mismatch = summarise(mismatches);
		result.ColourMismatchMedian = mismatch.Median;
		result.ColourMismatchMost = mismatch.Worst;
	}
	if (!worstPose.empty() && !worstMesh.Pixels.empty())
	{
		const Image difference = lit ? silhouetteDifference(worstMesh, worstShown, worstAbsent)
				: silhouetteDifference(worstMesh, CityClearColor, worstShown, CityClearColor);
		writeImage(bench.Driver, arrangeCells({ worstMesh, worstShown, difference }, 3, 8,
				video::SColor(255, 255, 255, 255)), worstPose.c_str());
	}
	std::sort(imposter.begin(), imposter.end());
	if (!imposter.empty())
		result.P99OverMedian = imposter[(imposter.size() * 99) / 100] / result.Imposter.Median;
	result.ResidentKiB = residentKiB();
	return std::string();
}

void printCityTable(const std::vector<CityResult>& results, u32 poses, u32 largePoses, u32 largeCity)
{
	std::printf("City: 800x600, OpenGL. Policies: error, the budget's default (first pictures at once, then"
			" the largest errors over %.1f px, %.1f ms of captures a frame); oldest, the fixed refresh of"
			" %u ms shared, one picture a frame, the oldest first. Stores: atlas, every picture in a tile"
			" of shared %ux%u pages, one draw call a page; own, a %ux%u render target and an imposter node"
			" each, one draw call an imposter.\nThe warm-up stands at the flight's"
			" start; then %u ms standing still; then a flight of %u ms at %.1f units a ms, sideways and"
			" then towards the first row from 7500 units, every frame with imposters; then back along"
			" it, %u poses of it also all-mesh and with nothing",
			CaptureBudget::DefaultErrorThreshold, CaptureBudget::DefaultTimeLimit,
			ImposterManager::RefreshInterval, ImposterAtlas::DefaultPageSize, ImposterAtlas::DefaultPageSize,
			ImposterManager::RenderTargetSize, ImposterManager::RenderTargetSize, StillTime, FlightTime,
			FlightSpeed, poses);
	if (largePoses < poses)
		std::printf(" (%u in a city of more than %u buildings, whose mesh frames are slow)", largePoses, largeCity);
	std::printf(".\nDraw calls counted at the driver's glDraw* entry points, captures included;"
			" texture is what the pictures cover (the atlas's tiles in use, or 256 KiB a render target),"
			" over the flight out.\nFrame times in ms, median / 90th"
			" percentile; imposter over the flight out; mesh, absent and posed imposter at the poses of"
			" the flight back, where the IoU is judged; the ratios are medians of per-pose ratios, so"
			" they are those of the posed imposter frames.\n\n");
	std::printf("| buildings | policy | store | warm-up: frames, ms | warm-up worst / mesh (/ its median) | still captures"
			" | flight IoU min / median | city IoU | captures a frame, median / most | their ms, median / most"
			" | oldest picture, ms | meshes in view, most |\n");
	std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const CityResult& r : results)
		std::printf("| %u | %s | %s | %u, %.0f | %.2f (%.2f) | %u | %.3f / %.3f | %.3f | %.0f / %u | %.1f / %.1f | %u | %u |\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.WarmupFrames, r.WarmupMs, r.WarmupWorstOverMesh,
				r.WarmupWorstOverMedian, r.StillCaptures, r.FlightIouMin, r.FlightIouMedian, r.CityIou,
				r.CapturesMedian, r.CapturesMost, r.CaptureMsMedian, r.CaptureMsMost, r.OldestPictureAge,
				r.MeshesInViewMost);
	std::printf("\n| buildings | policy | store | mesh | posed imposter | imposter | absent | mesh / imposter | imposter / absent"
			" | worst / median (99th percentile / median) | flight frames | resident, MiB | KiB a building |\n");
	std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const CityResult& r : results)
		std::printf("| %u | %s | %s | %.1f / %.1f | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %.1f | %.2f | %.2f (%.2f) | %u | %.0f | %.0f |\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.Mesh.Median, r.Mesh.P90, r.PosedImposter.Median,
				r.PosedImposter.P90, r.Imposter.Median, r.Imposter.P90, r.Absent.Median, r.Absent.P90,
				r.MeshOverImposter, r.ImposterOverAbsent, r.WorstOverMedian, r.P99OverMedian, r.FlightFrames,
				r.ResidentKiB / 1024.0, r.Buildings ? double(r.ManagersKiB) / r.Buildings : 0.0);
	std::printf("\n| buildings | policy | store | draw calls: imposter, median / most | mesh | absent"
			" | texture KiB a building, mean / most | pages | evictions | imposter without captures, ms"
			" | it / absent | update_ns_per_building |\n");
	std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const CityResult& r : results)
		std::printf("| %u | %s | %s | %.0f / %u | %.0f | %.0f | %.1f / %.1f | %u | %u | %.2f | %.2f | %.0f |\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.ImposterDrawsMedian,
				r.ImposterDrawsMost, r.MeshDrawsMedian, r.AbsentDrawsMedian, r.TextureKiBPerBuilding,
				r.TextureKiBPerBuildingMost, r.Pages, r.Evictions, r.NoCaptureMs, r.NoCaptureOverAbsent,
				r.UpdateNsPerBuilding);
}

void printLitCityTable(const std::vector<CityResult>& results, u32 poses)
{
	std::printf("Lit city: 800x600, OpenGL. The city on its ground under a sun (a directional light, %.0f degrees"
			" high) and ambient light, one building in %u with a vane on its roof. The warm-up and %u ms standing"
			" still with the sun and the vanes still; then the flights as in the city's table, the sun turning"
			" about the vertical at %.0f degrees a s and the vanes at %.0f; %u poses of the flight back also"
			" all-mesh and with no building, the frames judged against that one: a building's pixel differs"
			" from it by more than %u of 255. Colour mismatch: the share of the mesh frame's buildings' pixels"
			" whose colour differs by more than %u of 255 in the imposter frame of the pose.\n\n",
			CitySunElevation, CityVaneEvery, StillTime, CitySunTurnSpeed, CityVaneTurnSpeed, poses,
			SilhouetteTolerance, SilhouetteTolerance);
	std::printf("| buildings | policy | store | warm-up: frames, ms | still captures | flight IoU min / median | city IoU"
			" | its colour mismatch | flight colour mismatch, median / most | captures a frame, median / most | their ms, median / most"
			" | imposter frame, ms, median / 90th percentile |\n");
	std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
	for (const CityResult& r : results)
		std::printf("| %u | %s | %s | %u, %.0f | %u | %.3f / %.3f | %.3f | %.3f | %.3f / %.3f | %.0f / %u | %.1f / %.1f"
				" | %.2f / %.2f |\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.WarmupFrames, r.WarmupMs, r.StillCaptures,
				r.FlightIouMin, r.FlightIouMedian, r.CityIou, r.CityColourMismatch, r.ColourMismatchMedian,
				r.ColourMismatchMost, r.CapturesMedian, r.CapturesMost, r.CaptureMsMedian, r.CaptureMsMost,
				r.Imposter.Median, r.Imposter.P90);
}

bool writeCityCsv(const std::vector<CityResult>& results, const std::string& fileName)
{
	std::FILE* out = std::fopen(fileName.c_str(), "w");
	if (!out)
		return false;
	std::fprintf(out, "buildings,policy,store,mesh_over_imposter,worst_over_median,captures_per_frame_max,city_iou,"
			"mesh_ms,mesh_p90_ms,imposter_ms,imposter_p90_ms,imposter_worst_ms,absent_ms,absent_p90_ms,"
			"imposter_over_absent,oldest_picture_ms,warmup_frames,warmup_ms,pictured,"
			"resident_kib,managers_kib,poses,flight_frames,p99_over_median,posed_imposter_ms,"
			"flight_iou_min,flight_iou_median,warmup_worst_over_mesh,warmup_worst_over_median,still_captures,"
			"captures_per_frame_median,capture_ms_median,capture_ms_max,meshes_in_view_max,"
			"imposter_draw_calls,imposter_draw_calls_max,mesh_draw_calls,absent_draw_calls,"
			"texture_kib_per_building,texture_kib_per_building_max,pages,evictions,"
			"imposter_no_capture_ms,imposter_no_capture_over_absent,update_ns_per_building\n");
	for (const CityResult& r : results)
		std::fprintf(out, "%u,%s,%s,%.3f,%.3f,%u,%.4f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%u,%u,%.1f,%u,%ld,%ld,%u,%u,%.3f,%.3f,"
				"%.4f,%.4f,%.3f,%.3f,%u,%.1f,%.3f,%.3f,%u,%.1f,%u,%.1f,%.1f,%.2f,%.2f,%u,%u,%.3f,%.3f,%.1f\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.MeshOverImposter, r.WorstOverMedian, r.CapturesMost, r.CityIou,
				r.Mesh.Median, r.Mesh.P90, r.Imposter.Median, r.Imposter.P90, r.Imposter.Worst,
				r.Absent.Median, r.Absent.P90, r.ImposterOverAbsent, r.OldestPictureAge,
				r.WarmupFrames, r.WarmupMs, r.Pictured, r.ResidentKiB, r.ManagersKiB, r.Poses,
				r.FlightFrames, r.P99OverMedian, r.PosedImposter.Median,
				r.FlightIouMin, r.FlightIouMedian, r.WarmupWorstOverMesh, r.WarmupWorstOverMedian, r.StillCaptures,
				r.CapturesMedian, r.CaptureMsMedian, r.CaptureMsMost, r.MeshesInViewMost,
				r.ImposterDrawsMedian, r.ImposterDrawsMost, r.MeshDrawsMedian, r.AbsentDrawsMedian,
				r.TextureKiBPerBuilding, r.TextureKiBPerBuildingMost, r.Pages, r.Evictions,
				r.NoCaptureMs, r.NoCaptureOverAbsent, r.UpdateNsPerBuilding);
	return std::fclose(out) == 0;
}

bool writeLitCityCsv(const std::vector<CityResult>& results, const std::string& fileName)
{
	std::FILE* out = std::fopen(fileName.c_str(), "w");
	if (!out)
		return false;
	std::fprintf(out, "buildings,policy,store,warmup_frames,warmup_ms,still_captures,flight_iou_min,flight_iou_median,"
			"city_iou,city_colour_mismatch,colour_mismatch_median,colour_mismatch_max,captures_per_frame_median,captures_per_frame_max,"
			"capture_ms_median,capture_ms_max,imposter_ms,imposter_p90_ms,poses,flight_frames\n");
	for (const CityResult& r : results)
		std::fprintf(out, "%u,%s,%s,%u,%.1f,%u,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.1f,%u,%.3f,%.3f,%.3f,%.3f,%u,%u\n",
				r.Buildings, policyName(r.Policy), storeName(r.Store), r.WarmupFrames, r.WarmupMs, r.StillCaptures,
				r.FlightIouMin, r.FlightIouMedian, r.CityIou, r.CityColourMismatch, r.ColourMismatchMedian, r.ColourMismatchMost,
				r.CapturesMedian, r.CapturesMost, r.CaptureMsMedian, r.CaptureMsMost, r.Imposter.Median,
				r.Imposter.P90, r.Poses, r.FlightFrames);
	return std::fclose(out) == 0;
}

bool writeFlightCsv(const std::vector<CityResult>& results, const std::string& fileName)
{
	std::FILE* out = std::fopen(fileName.c_str(), "w");
	if (!out)
		return false;
	std::fprintf(out, "buildings,policy,store,ms,iou\n");
	for (const CityResult& r : results)
		for (const FlightSample& sample : r.Flight)
			std::fprintf(out, "%u,%s,%s,%.0f,%.4f\n", r.Buildings, policyName(r.Policy), storeName(r.Store),
					sample.Ms, sample.Iou);
	return std::fclose(out) == 0;
}
