#include "FrameStats.h"

#include <imposter/ImposterManager.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

FrameTimes summarise(std::vector<double> samples)
{
	FrameTimes times;
	if (samples.empty())
		return times;
	std::sort(samples.begin(), samples.end());
	const auto rank = [&samples](double fraction) {
		const size_t index = size_t(std::ceil(fraction * samples.size()));
		return samples[std::min(samples.size(), std::max<size_t>(index, 1)) - 1];
	};
	times.Median = rank(0.5);
	times.P90 = rank(0.9);
	times.Worst = samples.back();
	return times;
}

double SizeResult::meshOverImposter() const
{
	return Modes[BFM_MESH].Median / Modes[BFM_IMPOSTER].Median;
}

double SizeResult::imposterOverAbsent() const
{
	return PairedImposterOverAbsent;
}

double SizeResult::captureOverMesh() const
{
	return PairedCaptureOverMesh;
}

double SizeResult::copyOverAbsent() const
{
	return PairedCopyOverAbsent;
}

double SizeResult::framesPerCycle() const
{
	// A capture is due once more than the interval has passed, so a cycle is
	// the interval plus the frame that notices it.
	return ImposterManager::RefreshInterval / Modes[BFM_IMPOSTER].Median + 1.0;
}

double SizeResult::amortised() const
{
	const double frames = framesPerCycle();
	return (Modes[BFM_CAPTURE].Median + (frames - 1.0) * Modes[BFM_IMPOSTER].Median) / frames;
}

double SizeResult::amortisedOverAbsent() const
{
	// The cycle against the imposter frame, times the imposter frame against
	// the absent one as measured side by side.
	return amortised() / Modes[BFM_IMPOSTER].Median * imposterOverAbsent();
}

bool waitedForQueuedWork(double imposterMs, double copyMedianMs)
{
	return imposterMs > 3.0 * copyMedianMs + 1.0;
}

namespace
{

//! One table cell, "-" for a figure of modes that were not drawn (--only).
void printFigure(int width, int precision, double value)
{
	if (std::isfinite(value) && value > 0.0)
		std::printf(" %*.*f", width, precision, value);
	else
		std::printf(" %*s", width, "-");
}

} // end anonymous namespace

void printTable(const std::vector<SizeResult>& results, double distance)
{
	std::printf("Frame time, camera %.0f units from the tracked node, 800x600, OpenGL; median / 90th\n"
			"percentile in ms. Each round draws a few capture frames, each after an imposter frame\n"
			"and followed by a mesh frame, then, after an uncounted frame, steps of one imposter, one\n"
			"copy and one absent frame. frames: mesh and capture frames counted / of each other mode.\n\n",
			distance);
	std::printf("%9s %6s %12s | %15s %15s %15s %15s %15s | %9s | %8s %8s %8s %8s | %9s %10s %8s\n",
			"triangles", "rounds", "frames", "mesh", "imposter", "absent", "capture", "copy",
			"cap worst", "mesh/imp", "imp/abs", "copy/abs", "cap/mesh", "frames/2s", "amortised",
			"amrt/abs");
	for (const SizeResult& r : results)
	{
		std::printf("%9u %6u %5u /%5u |", r.Triangles, r.Rounds, r.HeavyFrames, r.LightFrames);
		for (int m = 0; m < BFM_COUNT; ++m)
			std::printf(" %7.3f /%6.3f", r.Modes[m].Median, r.Modes[m].P90);
		std::printf(" |");
		printFigure(9, 3, r.Modes[BFM_CAPTURE].Worst);
		std::printf(" |");
		for (double ratio : { r.meshOverImposter(), r.imposterOverAbsent(), r.copyOverAbsent(),
					 r.captureOverMesh() })
			printFigure(8, 2, ratio);
		std::printf(" |");
		printFigure(9, 0, r.framesPerCycle());
		printFigure(10, 3, r.amortised());
		printFigure(8, 3, r.amortisedOverAbsent());
		std::printf("\n");
	}
	std::printf("\ncap worst: the longest capture frame measured. mesh/imp: what the imposter\n"
			"saves; imp/abs: what it costs over drawing nothing; copy/abs: the same for the\n"
			"imposter showing its picture copied into an ordinary texture (benchmark only),\n"
			"the yardstick: a texture that was never a render target. Both are the median of one\n"
			"frame over the absent frame of the same step. cap/mesh: the median of a capture frame\n"
			"over the mesh frame after it; amortised: mean frame over one %u ms refresh cycle\n"
			"(one capture frame, the rest imposter frames) at the imposter's frame rate, and\n"
			"amrt/abs that against the frame without the node.\n",
			ImposterManager::RefreshInterval);

	std::printf("\nWaits: right after each of a number of captures, the imposter's frame with heavy\n"
			"drawing queued before drawAll (60 translucent window-sized rectangles), and the copy's;\n"
			"median and worst ms of drawAll alone. A driver that finishes its queued work before\n"
			"sampling the picture makes drawAll as long as that work: 'waited' counts the imposter's\n"
			"that took over 3 times the copy's median plus 1 ms.\n\n");
	std::printf("%9s | %17s %17s | %9s\n", "triangles", "imposter", "copy", "waited");
	for (const SizeResult& r : results)
		std::printf("%9u | %7.3f / %7.3f %7.3f / %7.3f | %3u of %2u\n", r.Triangles,
				r.QueuedImposter.Median, r.QueuedImposter.Worst, r.QueuedCopy.Median,
				r.QueuedCopy.Worst, r.Waits, r.WaitProbes);
}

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
			"wait_probes,light_frames_per_mode\n");
	for (const SizeResult& r : results)
	{
		std::fprintf(file, "%u,%u,%u", r.Triangles, r.Rounds, r.HeavyFrames);
		for (int m = 0; m < BFM_COUNT; ++m)
			std::fprintf(file, ",%.4f,%.4f", r.Modes[m].Median, r.Modes[m].P90);
		std::fprintf(file, ",%.4f,%.4f,%.4f,%.4f,%.1f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%u,%u,%u\n",
				r.meshOverImposter(), r.imposterOverAbsent(), r.captureOverMesh(), r.copyOverAbsent(),
				r.framesPerCycle(), r.amortised(), r.Modes[BFM_MESH].Median / r.amortised(),
				r.Modes[BFM_CAPTURE].Worst, r.amortisedOverAbsent(), r.QueuedImposter.Median,
				r.QueuedCopy.Median, r.Waits, r.WaitProbes, r.LightFrames);
	}
	return std::fclose(file) == 0;
}
