#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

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
};

//! Everything the city benchmark measures for one city and one policy.
struct CityResult
{
	irr::u32 Buildings = 0;
	CityPolicy Policy = CP_BY_ERROR;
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
	//! The same at every pose of the flight back: smallest and median.
	double FlightIouMin = 0.0;
	double FlightIouMedian = 0.0;
	std::vector<FlightSample> Flight;
	//! Frames, and their ms, from the first until no far building in view is drawn as its mesh.
	irr::u32 WarmupFrames = 0;
	double WarmupMs = 0.0;
	//! The warm-up's slowest frame over the all-mesh frame of its pose, and over its median frame.
	double WarmupWorstOverMesh = 0.0;
	double WarmupWorstOverMedian = 0.0;
	//! Pictures taken in 3 s standing still after the warm-up.
	irr::u32 StillCaptures = 0;
	//! Buildings with a picture after the warm-up.
	irr::u32 Pictured = 0;
	//! Resident memory at the end, and what the buildings, their managers and pictures added, KiB.
	long ResidentKiB = 0;
	long ManagersKiB = 0;
};

//! Its name in the tables: "error" or "oldest".
const char* policyName(CityPolicy policy);

//! Builds a city of buildings buildings on a device of its own and measures it under policy.
/** \param picture If not empty, the start view with imposters is written there.
\return Empty on success, otherwise the reason. */
std::string measureCity(irr::u32 buildings, CityPolicy policy, irr::u32 poses,
		const std::string& picture, CityResult& result);

//! Writes the readable tables of all cities to stdout.
void printCityTable(const std::vector<CityResult>& results);

//! Writes the same figures as CSV, one row a city and policy; false when it cannot.
bool writeCityCsv(const std::vector<CityResult>& results, const std::string& fileName);

//! Writes every judged flight frame, one row each: buildings, policy, ms, IoU; false when it cannot.
bool writeFlightCsv(const std::vector<CityResult>& results, const std::string& fileName);
