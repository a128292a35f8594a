#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

#include "BenchScene.h"

//! Median, 90th percentile and worst of a set of frame times, in ms.
struct FrameTimes
{
	double Median = 0.0;
	double P90 = 0.0;
	double Worst = 0.0;
};

//! Nearest-rank median and 90th percentile, and the longest; zeros for no samples.
FrameTimes summarise(std::vector<double> samples);

//! Everything the benchmark measures for one mesh size.
struct SizeResult
{
	irr::u32 Triangles = 0;
	irr::u32 Rounds = 0;
	//! Frames counted of the mesh and of the capture.
	irr::u32 HeavyFrames = 0;
	//! Frames counted of the imposter, the copy and the absent mode each.
	irr::u32 LightFrames = 0;
	FrameTimes Modes[BFM_COUNT];
	//! Median of each mesh frame over the median of the imposter frames of
	//! the same step, each mode drawn right after an uncounted frame of its own.
	double PairedMeshOverImposter = 0.0;
	//! Median of each capture frame over the mesh frame of the same step.
	double PairedCaptureOverMesh = 0.0;
	//! Median of the imposter's, and the copy's, frame over the absent frame
	//! of the same step, frames a millisecond apart; 0 with one mode only.
	/** A change in the machine's speed over the run, which moves every
	median, cancels. */
	double PairedImposterOverAbsent = 0.0;
	double PairedCopyOverAbsent = 0.0;

	//! Frames drawn one after another with no wait around them, swap to swap:
	//! imposter frames, a capture frame, the imposter frame after it, a mesh
	//! frame after a mesh frame and the imposter frame after it, twice a round.
	FrameTimes PipelinedImposter;
	FrameTimes PipelinedCapture;
	FrameTimes PipelinedAfterCapture;
	FrameTimes PipelinedMesh;
	FrameTimes PipelinedAfterMesh;
	//! Medians of the same round's ratios.
	double PipelinedCaptureOverMesh = 0.0;
	double PipelinedAfterOverImposter = 0.0;
	double PipelinedAfterMeshOverImposter = 0.0;
	double PipelinedMeshOverImposter = 0.0;

	//! drawAll right after queued window drawing, once after each of WaitProbes captures.
	FrameTimes QueuedImposter;
	FrameTimes QueuedCopy;
	//! The queued drawing alone, from the window's clear until it is finished.
	FrameTimes QueuedWork;
	//! Rectangles queued: enough for the work to take 50 times the copy's drawAll or more.
	irr::u32 QueuedRectangles = 0;
	irr::u32 WaitProbes = 0;
	//! Probes in which the imposter's, and the copy's, drawAll waited for the queued work.
	irr::u32 Waits = 0;
	irr::u32 CopyWaits = 0;

	//! Capture frames drawn, all checked to have taken a picture.
	irr::u32 CaptureFrames = 0;
	//! How often the capture's slot release on llvmpipe cleared again, and gave up.
	irr::u32 SceneReleaseRetries = 0;
	irr::u32 SceneReleaseGiveUps = 0;

	//! Frames drawn in one refresh cycle at the imposter's frame rate.
	double framesPerCycle() const;
	//! Mean frame time over one cycle: one capture frame, the rest imposter frames.
	double amortised() const;
	//! The mean frame over one cycle against the frame without the node.
	double amortisedOverAbsent() const;
};

//! Whether a drawAll after queued work waited for it: half as long as the work itself or more.
/** Relative to the work, so that it holds on a machine of any speed; a draw
that only records its commands takes a small fraction of it. */
bool waitedForQueuedWork(double drawMs, double queuedWorkMs);

//! Writes the readable table of all sizes to stdout.
void printTable(const std::vector<SizeResult>& results, double distance);

//! Writes the same figures as CSV, one row a size; false when it cannot.
bool writeCsv(const std::vector<SizeResult>& results, const std::string& fileName);
