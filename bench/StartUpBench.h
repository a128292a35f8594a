#pragma once

#include <vector>

#include <irrlicht.h>

//! What the city program's start shows its user, for one city, started one way.
struct StartUpResult
{
	irr::u32 Buildings = 0;
	//! Whether the first pictures were taken over frames (CaptureBudget::beginStartUp), or all in the first.
	bool StartUp = false;
	//! From the window's opening: to the city built, to the end of the first frame drawn, and to
	//! the end of the first frame that draws the city.
	double BuiltMs = 0.0;
	double FirstFrameMs = 0.0;
	double WholeCityMs = 0.0;
	//! Frames until the city is drawn, that one included, and the longest of them: how long the
	//! window answers no event at worst.
	irr::u32 Frames = 0;
	double LongestFrameMs = 0.0;
	//! First pictures taken until then.
	irr::u32 Pictures = 0;
	//! The median frame of the city standing, afterwards.
	double RunningMs = 0.0;
	//! Buildings drawn as meshes in the first frame that draws the city.
	irr::u32 MeshesDrawn = 0;
	//! Resident memory after the running frames, and its peak since the window opened, KiB.
	long ResidentKiB = 0;
	long PeakKiB = 0;
};

//! Starts the lit city of each count as the program does, with the start-up and without, side by side.
/** One device a start, the program's loop and its progress text; the
camera stands at the program's start. Prints a table on stdout.
\return The exit status: 0, or 1 with a line on stderr. */
int runStartUpBench(const std::vector<irr::u32>& buildings);
