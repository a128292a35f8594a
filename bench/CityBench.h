#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

#include "City.h"
#include "FrameStats.h"

//! Which pictures the city's managers retake.
enum CityPolicy
{
	//! The budget's default: first pictures at once, then by error, within a time limit.
	CP_BY_ERROR,
	//! The fixed refresh shared: every 2000 ms, one picture a frame, the oldest first.
	CP_OLDEST_FIRST
};

//! One judged frame of the flight back: when, and how its silhouettes matched the meshes'.
struct FlightSample
{
	double Ms = 0.0;
	double Iou = 0.0;
	//! In a lit run, the share of the buildings' pixels whose colour the imposters miss.
	double ColourMismatch = 0.0;
};

//! Everything the city benchmark measures for one city, one policy and one picture store.
struct CityResult
{
	irr::u32 Buildings = 0;
	CityPolicy Policy = CP_BY_ERROR;
	City::E_PICTURE_STORE Store = City::EPS_ATLAS;
	//! The lit, living city: on its ground, the sun and the vanes moving through the flights.
	bool Lit = false;
	//! Poses of the flight, each drawn all-mesh, with imposters and with nothing.
	irr::u32 Poses = 0;
	//! Imposter frames of the flight out.
	irr::u32 FlightFrames = 0;
	//! At the poses of the flight back.
	FrameTimes Mesh;
	//! Every imposter frame of the flight out, which draws nothing else.
	FrameTimes Imposter;
	//! At the poses.
	FrameTimes Absent;
	//! The imposter frames of the poses, each after a mesh frame and an empty one: the ratios' own.
	FrameTimes PosedImposter;
	//! Medians of the per-pose ratios: frames of one view, side by side.
	double MeshOverImposter = 0.0;
	double ImposterOverAbsent = 0.0;
	//! The flight out's median imposter frame among those that took no picture, and that over
	//! the absent median; 0 when every frame took one.
	double NoCaptureMs = 0.0;
	double NoCaptureOverAbsent = 0.0;
	//! The managers' updates of a frame without captures over the far buildings in view, ns, median.
	double UpdateNsPerBuilding = 0.0;
	//! The flight out's worst imposter frame, captures included, over its median.
	double WorstOverMedian = 0.0;
	//! The same for the 99th percentile: how far the tail reaches below the one worst frame.
	double P99OverMedian = 0.0;
	//! Pictures taken in a frame of the flight out, median and most; and those frames' capture ms.
	double CapturesMedian = 0.0;
	irr::u32 CapturesMost = 0;
	double CaptureMsMedian = 0.0;
	double CaptureMsMost = 0.0;
	//! Over the flight out's second half, the oldest picture in view, ms; a building in view
	//! shown as its mesh for lack of a picture counts as pictured at the city's start.
	irr::u32 OldestPictureAge = 0;
	//! The most far buildings in view drawn as their mesh in one imposter frame of either flight.
	irr::u32 MeshesInViewMost = 0;
	//! Imposter frame against all-mesh frame at the flight's start, right after the warm-up.
	double CityIou = 0.0;
	//! In a lit run, the start view's share of the buildings' pixels whose colour the imposters miss.
	double CityColourMismatch = 0.0;
	//! The same at every pose of the flight back: smallest and median.
	double FlightIouMin = 0.0;
	double FlightIouMedian = 0.0;
	//! In a lit run, the share of the buildings' pixels of the mesh frame whose colour differs
	//! by more than SilhouetteTolerance in the imposter frame at the poses: median and most.
	double ColourMismatchMedian = 0.0;
	double ColourMismatchMost = 0.0;
	std::vector<FlightSample> Flight;
	//! Frames, and their ms, from the first until no far building in view is drawn as its mesh.
	irr::u32 WarmupFrames = 0;
	double WarmupMs = 0.0;
	//! The warm-up's slowest frame over the all-mesh frame of its pose, and over its median frame.
	double WarmupWorstOverMesh = 0.0;
	double WarmupWorstOverMedian = 0.0;
	//! Pictures taken in 3 s standing still after the warm-up; in a lit run, the sun and vanes still.
	irr::u32 StillCaptures = 0;
	//! Buildings with a picture after the warm-up.
	irr::u32 Pictured = 0;
	//! Draw calls a frame, counted at the driver: the flight out's imposter frames, captures
	//! included, median and most; the mesh and absent frames of the poses, median.
	double ImposterDrawsMedian = 0.0;
	irr::u32 ImposterDrawsMost = 0;
	double MeshDrawsMedian = 0.0;
	double AbsentDrawsMedian = 0.0;
	//! Texture the pictures cover, KiB a building, over the flight out's frames: mean and most.
	/** In the atlas, the tiles in use; with own targets, a 256 x 256 render target a manager
	that has one, whether it holds a picture or not. */
	double TextureKiBPerBuilding = 0.0;
	double TextureKiBPerBuildingMost = 0.0;
	//! Atlas pages at the end, and the tiles the atlas took back; 0 with own targets.
	irr::u32 Pages = 0;
	irr::u32 Evictions = 0;
	//! Resident memory at the end, and what the buildings, their managers and pictures added, KiB.
	long ResidentKiB = 0;
	long ManagersKiB = 0;
};

//! Its name in the tables: "error" or "oldest".
const char* policyName(CityPolicy policy);

//! Its name in the tables: "atlas" or "own".
const char* storeName(City::E_PICTURE_STORE store);

//! Builds a city of buildings buildings on a device of its own and measures it under policy.
/** \param store Where the managers keep their pictures.
\param lit The lit, living city instead of the unlit one: lit on its ground,
the sun and one building in ten's vane still through the warm-up and the
standing, then moving through both flights; its frames are judged against
the frame of the pose drawn with no building, not against the sky's colour.
\param poses Poses of the flight back judged side by side.
\param picture If not empty, the start view with imposters is written there.
\param worstPose If not empty, the pose of the flight back with the smallest
IoU is written there: its mesh frame, its imposter frame and where their
silhouettes differ, side by side.
\return Empty on success, otherwise the reason; among them, draw calls that
do not reach the program's own counting definitions (DrawCallCount.h). */
std::string measureCity(irr::u32 buildings, CityPolicy policy, City::E_PICTURE_STORE store, bool lit,
		irr::u32 poses, const std::string& picture, const std::string& worstPose, CityResult& result);

//! Writes the readable tables of all cities to stdout.
/** \param poses, largePoses, largeCity What the header says of the poses:
poses a city, largePoses in one of more than largeCity buildings. */
void printCityTable(const std::vector<CityResult>& results, irr::u32 poses, irr::u32 largePoses,
		irr::u32 largeCity);

//! Writes the readable table of the lit, living cities to stdout.
void printLitCityTable(const std::vector<CityResult>& results, irr::u32 poses);

//! Writes the same figures as CSV, one row a city, policy and store; false when it cannot.
bool writeCityCsv(const std::vector<CityResult>& results, const std::string& fileName);

//! Writes the lit, living cities' figures as CSV, one row a city, policy and store; false when it cannot.
bool writeLitCityCsv(const std::vector<CityResult>& results, const std::string& fileName);

//! Writes every judged flight frame, one row each: buildings, policy, store, ms, IoU; false when it cannot.
bool writeFlightCsv(const std::vector<CityResult>& results, const std::string& fileName);
