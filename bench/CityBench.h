#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

#include "FrameStats.h"

//! Everything the city benchmark measures for one city.
struct CityResult
{
	irr::u32 Buildings = 0;
	//! Poses of the flight, each drawn all-mesh, with imposters and with nothing.
	irr::u32 Poses = 0;
	//! Imposter frames of the flight.
	irr::u32 FlightFrames = 0;
	//! At the poses.
	FrameTimes Mesh;
	//! Every imposter frame of the flight but those of the poses, which follow a mesh frame.
	FrameTimes Imposter;
	//! At the poses.
	FrameTimes Absent;
	//! The imposter frames of the poses, each after a mesh frame and an empty one: the ratios' own.
	FrameTimes PosedImposter;
	//! Medians of the per-pose ratios: frames of one view, side by side.
	double MeshOverImposter = 0.0;
	double ImposterOverAbsent = 0.0;
	//! The flight's worst imposter frame, captures included, over its median.
	double WorstOverMedian = 0.0;
	//! The same for the 99th percentile: how far the tail reaches below the one worst frame.
	double P99OverMedian = 0.0;
	//! The most pictures taken in one frame, over every imposter frame of the run.
	irr::u32 MaxCapturesPerFrame = 0;
	//! Over the flight's second half, the oldest picture shown in view, in ms of imposter frames.
	irr::u32 OldestPictureAge = 0;
	//! Imposter frame against all-mesh frame from the start view, right after the first round.
	double CityIou = 0.0;
	//! Frames, and their ms, from the first imposter frame to the last first picture.
	irr::u32 FirstRoundFrames = 0;
	double FirstRoundMs = 0.0;
	//! Buildings with a picture after the first round.
	irr::u32 Pictured = 0;
	//! Resident memory at the end, and what the buildings, their managers and pictures added, KiB.
	long ResidentKiB = 0;
	long ManagersKiB = 0;
};

//! Builds a city of buildings buildings on a device of its own and measures it.
/** \param picture If not empty, the start view with imposters is written there.
\return Empty on success, otherwise the reason. */
std::string measureCity(irr::u32 buildings, irr::u32 poses, const std::string& picture,
		CityResult& result);

//! Writes the readable table of all cities to stdout.
void printCityTable(const std::vector<CityResult>& results);

//! Writes the same figures as CSV, one row a city; false when it cannot.
bool writeCityCsv(const std::vector<CityResult>& results, const std::string& fileName);
