/*
 * Reduces frame-time samples to a median, a 90th percentile and a worst value, derives
 * refresh-cycle figures from them, and writes the results as text tables on stdout or as a CSV
 * file. The derived figures are computed on demand from the stored medians, so those must be
 * filled in before anything is printed. A mode that was not drawn leaves zeros, whose ratios come
 * out as nan or infinity; the output helpers turn such values into a dash or an empty cell, so the
 * arithmetic needs no checks of its own.
 */
#include "FrameStats.h"

#include <imposter/ImposterManager.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The samples are taken by value because they are sorted here; the caller's vector keeps its
// order.
FrameTimes summarise(std::vector<double> samples)
{
	FrameTimes times;
	// Without this return, an empty set would reach back() and an index into nothing.
	if (samples.empty())
		return times;
	std::sort(samples.begin(), samples.end());
	// Nearest rank: the result is a sample that was really measured, with no averaging between
	// neighbours. Of 4 samples the median is ceil(0.5 * 4) = 2, the second smallest, and the 90th
	// percentile is ceil(3.6) = 4, the largest. Relies on the sort above.
	const auto rank = [&samples](double fraction) {
		const size_t index = size_t(std::ceil(fraction * samples.size()));
		// Ranks count from 1, so the rank is held between 1 and the sample count before 1 is taken
		// off; a rank of 0 would otherwise wrap round, the type being unsigned.
		return samples[std::min(samples.size(), std::max<size_t>(index, 1)) - 1];
	};
	times.Median = rank(0.5);
	times.P90 = rank(0.9);
	times.Worst = samples.back();
	return times;
}

// At an interval of 2000 ms and a median imposter frame of 4 ms this gives 2000 / 4 + 1 = 501
// frames. A median of 0 gives infinity, which the output shows as not measured.
double SizeResult::framesPerCycle() const
{
	// A capture is due once more than the interval has passed, so a cycle is
	// the interval plus the frame that notices it.
	return ImposterManager::RefreshInterval / Modes[BFM_IMPOSTER].Median + 1.0;
}

// The mean frame of a cycle with one capture frame and imposter frames for the rest. With a
// capture of 10 ms, imposter frames of 4 ms and 501 frames: (10 + 500 * 4) / 501 = 4.012 ms.
double SizeResult::amortised() const
{
	const double frames = framesPerCycle();
	return (Modes[BFM_CAPTURE].Median + (frames - 1.0) * Modes[BFM_IMPOSTER].Median) / frames;
}

double SizeResult::amortisedOverAbsent() const
{
	// The cycle against the imposter frame, times the imposter frame against
	// the absent one as measured side by side.
	return amortised() / Modes[BFM_IMPOSTER].Median * PairedImposterOverAbsent;
}

// Half is a wide margin: the queued work is meant to take at least 50 times the copy's drawAll, so
// a draw that does not wait stays far below it. With 40 ms queued, a draw of 20 ms counts as
// waiting and one of 1 ms does not. The queued time must have been measured, since against 0 any
// draw would count.
bool waitedForQueuedWork(double drawMs, double queuedWorkMs)
{
	return drawMs >= 0.5 * queuedWorkMs;
}

namespace
{

//! Whether a figure was measured: modes an --only run did not draw leave 0, and ratios of them nan or inf.
bool measured(double value)
{
	// The finite test is needed beside the comparison because infinity is greater than 0 too.
	return std::isfinite(value) && value > 0.0;
}

//! One table cell, "-" for a figure of modes that were not drawn (--only).
void printFigure(int width, int precision, double value)
{
	// Both branches use the same width, so a dash keeps the columns aligned.
	if (measured(value))
		std::printf(" %*.*f", width, precision, value);
	else
		std::printf(" %*s", width, "-");
}

//! Median / 90th percentile, as one cell.
void printTimes(const FrameTimes& times)
{
	// The median stands for the pair, as summarise sets both together. The dash is padded to 15
	// characters, the width of 7 + 2 + 6 that the two figures take.
	if (measured(times.Median))
		std::printf(" %7.3f /%6.3f", times.Median, times.P90);
	else
		std::printf(" %15s", "-");
}

//! One CSV cell, empty where the table shows a dash.
void writeFigure(std::FILE* file, const char* format, double value)
{
	// The comma comes first and is written even for an empty cell, so later values stay under
	// their headings. The row's first cell must therefore be written without this helper.
	std::fputc(',', file);
	if (measured(value))
		std::fprintf(file, format, value);
}

} // end anonymous namespace

void printTable(const std::vector<SizeResult>& results, double distance)
{
	std::printf("Frame time, camera %.0f units from the tracked node, 800x600, OpenGL; median / 90th\n"
			"percentile in ms, each frame between two waits for the driver. Each round draws a few\n"
			"steps of an imposter frame, a capture frame, then a mesh frame and five imposter\n"
			"frames, each mode after an uncounted frame of its own, as the demo draws them; then,\n"
			"after an uncounted frame, steps of one imposter, one copy and one absent frame.\n"
			"frames: mesh and capture frames counted / of each other mode.\n\n",
			distance);
	std::printf("%9s %6s %12s | %15s %15s %15s %15s %15s | %9s | %8s %8s %8s %8s | %9s %10s %8s\n",
			"triangles", "rounds", "frames", "mesh", "imposter", "absent", "capture", "copy",
			"cap worst", "mesh/imp", "imp/abs", "copy/abs", "cap/mesh", "frames/2s", "amortised",
			"amrt/abs");
	for (const SizeResult& r : results)
	{
		std::printf("%9u %6u %5u /%5u |", r.Triangles, r.Rounds, r.HeavyFrames, r.LightFrames);
		// The columns follow the numbering of the modes, while the heading above names them in a
		// fixed order; a change to one needs the same change to the other.
		for (int m = 0; m < BFM_COUNT; ++m)
			printTimes(r.Modes[m]);
		std::printf(" |");
		printFigure(9, 3, r.Modes[BFM_CAPTURE].Worst);
		std::printf(" |");
		for (double ratio : { r.PairedMeshOverImposter, r.PairedImposterOverAbsent, r.PairedCopyOverAbsent,
					 r.PairedCaptureOverMesh })
			printFigure(8, 2, ratio);
		std::printf(" |");
		printFigure(9, 0, r.framesPerCycle());
		printFigure(10, 3, r.amortised());
		printFigure(8, 3, r.amortisedOverAbsent());
		std::printf("\n");
	}
	std::printf("\ncap worst: the longest capture frame measured. mesh/imp: what the imposter\n"
			"saves, the median of a mesh frame over the imposter frames of the same step; imp/abs:\n"
			"what it costs over drawing nothing; copy/abs: the same for the imposter showing its\n"
			"picture copied into an ordinary texture (benchmark only), the yardstick: a texture\n"
			"that was never a render target. Both are the median of one frame over the absent frame\n"
			"of the same step. cap/mesh: the median of a capture frame over the mesh frame of its\n"
			"step; amortised: mean frame over one %u ms refresh cycle (one capture frame, the\n"
			"rest imposter frames) at the imposter's frame rate, and amrt/abs that against the\n"
			"frame without the node.\n",
			ImposterManager::RefreshInterval);

	std::printf("\nPipelined: twice a round, frames drawn one after another as the demo's loop draws\n"
			"them, with no wait for the driver around them, each timed from the previous frame's\n"
			"endScene to its own: imposter frames (after an uncounted one; the median of three), a\n"
			"capture frame, the imposter frame after it, a mesh frame after an uncounted one and\n"
			"the imposter frame after that. A wait anywhere in a frame, or one the capture leaves\n"
			"to the next frame, shows here; any heavy frame leaves the next one a little dearer, as\n"
			"after/mesh shows. Median / 90th percentile ms; the ratios are medians of each run's,\n"
			"over the imposter frames before the capture.\n\n");
	std::printf("%9s | %15s %15s %15s %15s %15s | %8s %9s %9s %8s\n", "triangles", "imposter",
			"capture", "after capture", "mesh", "after mesh", "cap/mesh", "after/imp", "after/mesh",
			"mesh/imp");
	for (const SizeResult& r : results)
	{
		std::printf("%9u |", r.Triangles);
		for (const FrameTimes* times : { &r.PipelinedImposter, &r.PipelinedCapture,
					 &r.PipelinedAfterCapture, &r.PipelinedMesh, &r.PipelinedAfterMesh })
			printTimes(*times);
		std::printf(" |");
		printFigure(8, 2, r.PipelinedCaptureOverMesh);
		printFigure(9, 2, r.PipelinedAfterOverImposter);
		printFigure(9, 2, r.PipelinedAfterMeshOverImposter);
		printFigure(8, 1, r.PipelinedMeshOverImposter);
		std::printf("\n");
	}

	std::printf("\nWaits: right after each of a number of captures, the imposter's frame with heavy\n"
			"drawing queued before drawAll (translucent window-sized rectangles, as many as take\n"
			"the driver at least 50 times the copy's drawAll), and the copy's; median and worst ms\n"
			"of drawAll alone, and of the queued work alone, from the window's clear until it is\n"
			"finished. A driver that finishes its queued work before sampling the picture makes\n"
			"drawAll as long as that work: 'waited' counts the draws that took half as long as\n"
			"the work or more. captures: capture frames drawn in all, each checked to have taken a\n"
			"picture; retries and give-ups of the capture's scene-slot release (llvmpipe only).\n\n");
	std::printf("%9s | %5s %17s | %17s %17s | %9s %9s | %8s %7s %8s\n", "triangles", "rects",
			"queued work", "imposter", "copy", "waited", "copy", "captures", "retries", "give-ups");
	for (const SizeResult& r : results)
	{
		// With no probes made, the timing and wait cells become dashes, but the capture and
		// release counts are still printed because they cover the whole run.
		if (!r.WaitProbes)
		{
			std::printf("%9u | %5s %17s | %17s %17s | %9s %9s | %8u %7u %8u\n", r.Triangles, "-",
					"-", "-", "-", "-", "-", r.CaptureFrames, r.SceneReleaseRetries,
					r.SceneReleaseGiveUps);
			continue;
		}
		std::printf("%9u | %5u", r.Triangles, r.QueuedRectangles);
		// The address comparison picks out the first of the three, which alone is followed by a
		// column separator.
		for (const FrameTimes* times : { &r.QueuedWork, &r.QueuedImposter, &r.QueuedCopy })
			std::printf(" %7.3f / %7.3f%s", times->Median, times->Worst,
					times == &r.QueuedWork ? " |" : "");
		std::printf(" | %3u of %2u %3u of %2u | %8u %7u %8u\n", r.Waits, r.WaitProbes,
				r.CopyWaits, r.WaitProbes, r.CaptureFrames, r.SceneReleaseRetries,
				r.SceneReleaseGiveUps);
	}
}

// An existing file of that name is overwritten. Headings and values are matched by position alone,
// so a new column needs its heading and its value at the same place in both sequences.
bool writeCsv(const std::vector<SizeResult>& results, const std::string& fileName)
{
	std::FILE* file = std::fopen(fileName.c_str(), "w");
	if (!file)
		return false;
	std::fprintf(file, "triangles,rounds,frames_per_mode");
	for (int m = 0; m < BFM_COUNT; ++m)
		std::fprintf(file, ",%s_median_ms,%s_p90_ms", frameModeName(BenchFrameMode(m)),
				frameModeName(BenchFrameMode(m)));
	std::fprintf(file, ",mesh_over_imposter,imposter_over_absent,capture_over_mesh,"
			"copy_over_absent,frames_per_cycle,amortised_ms,mesh_over_amortised,capture_worst_ms,"
			"amortised_over_absent,queued_imposter_median_ms,queued_copy_median_ms,waits,"
			"wait_probes,light_frames_per_mode,pipelined_imposter_median_ms,"
			"pipelined_capture_median_ms,pipelined_after_capture_median_ms,"
			"pipelined_mesh_median_ms,pipelined_capture_over_mesh,"
			"pipelined_after_over_imposter,pipelined_mesh_over_imposter,queued_work_median_ms,"
			"queued_rectangles,copy_waits,capture_frames,scene_release_retries,"
			"scene_release_give_ups,pipelined_after_mesh_median_ms,"
			"pipelined_after_mesh_over_imposter\n");
	for (const SizeResult& r : results)
	{
		std::fprintf(file, "%u,%u,%u", r.Triangles, r.Rounds, r.HeavyFrames);
		for (int m = 0; m < BFM_COUNT; ++m)
		{
			writeFigure(file, "%.4f", r.Modes[m].Median);
			writeFigure(file, "%.4f", r.Modes[m].P90);
		}
		// The capture ratio comes before the copy ratio here, the reverse of the printed table.
		for (double value : { r.PairedMeshOverImposter, r.PairedImposterOverAbsent, r.PairedCaptureOverMesh,
					 r.PairedCopyOverAbsent })
			writeFigure(file, "%.4f", value);
		writeFigure(file, "%.1f", r.framesPerCycle());
		// The mesh frame over the amortised one is worked out only here: 40 ms over 4.012 ms gives
		// 9.97, the saving with the captures' cost included.
		for (double value : { r.amortised(), r.Modes[BFM_MESH].Median / r.amortised(),
					 r.Modes[BFM_CAPTURE].Worst, r.amortisedOverAbsent(), r.QueuedImposter.Median,
					 r.QueuedCopy.Median })
			writeFigure(file, "%.4f", value);
		// Counts of probes that were not made stay empty too.
		if (r.WaitProbes)
			std::fprintf(file, ",%u,%u", r.Waits, r.WaitProbes);
		else
			std::fprintf(file, ",,");
		std::fprintf(file, ",%u", r.LightFrames);
		for (double value : { r.PipelinedImposter.Median, r.PipelinedCapture.Median,
					 r.PipelinedAfterCapture.Median, r.PipelinedMesh.Median,
					 r.PipelinedCaptureOverMesh, r.PipelinedAfterOverImposter,
					 r.PipelinedMeshOverImposter, r.QueuedWork.Median })
			writeFigure(file, "%.4f", value);
		if (r.WaitProbes)
			std::fprintf(file, ",%u,%u", r.QueuedRectangles, r.CopyWaits);
		else
			std::fprintf(file, ",,");
		std::fprintf(file, ",%u,%u,%u", r.CaptureFrames, r.SceneReleaseRetries,
				r.SceneReleaseGiveUps);
		writeFigure(file, "%.4f", r.PipelinedAfterMesh.Median);
		writeFigure(file, "%.4f", r.PipelinedAfterMeshOverImposter);
		std::fputc('\n', file);
	}
	// Closing flushes what is still buffered, so a failure of that last write is reported as false
	// too.
	return std::fclose(file) == 0;
}
