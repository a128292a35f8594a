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
	return times;
}

double SizeResult::meshOverImposter() const
{
	return Modes[BFM_MESH].Median / Modes[BFM_IMPOSTER].Median;
}

double SizeResult::imposterOverAbsent() const
{
	return Modes[BFM_IMPOSTER].Median / Modes[BFM_ABSENT].Median;
}

double SizeResult::captureOverMesh() const
{
	return Modes[BFM_CAPTURE].Median / Modes[BFM_MESH].Median;
}

double SizeResult::copyOverAbsent() const
{
	return Modes[BFM_COPY].Median / Modes[BFM_ABSENT].Median;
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

void printTable(const std::vector<SizeResult>& results, double distance)
{
	std::printf("Frame time, camera %.0f units from the tracked node, 800x600, OpenGL; median / 90th\n"
			"percentile in ms. Each round draws a short block of each mode, the blocks interleaved;\n"
			"a block's first frame is not counted, a capture frame always follows an imposter frame.\n\n",
			distance);
	std::printf("%9s %6s %6s | %15s %15s %15s %15s %15s | %8s %8s %8s %8s | %9s %10s %9s\n",
			"triangles", "rounds", "frames", "mesh", "imposter", "absent", "capture", "copy",
			"mesh/imp", "imp/abs", "cap/mesh", "copy/abs", "frames/2s", "amortised", "mesh/amrt");
	for (const SizeResult& r : results)
	{
		std::printf("%9u %6u %6u |", r.Triangles, r.Rounds, r.Samples);
		for (int m = 0; m < BFM_COUNT; ++m)
			std::printf(" %7.3f /%6.3f", r.Modes[m].Median, r.Modes[m].P90);
		std::printf(" | %8.2f %8.2f %8.2f %8.2f | %9.0f %10.3f %9.2f\n", r.meshOverImposter(),
				r.imposterOverAbsent(), r.captureOverMesh(), r.copyOverAbsent(), r.framesPerCycle(),
				r.amortised(), r.Modes[BFM_MESH].Median / r.amortised());
	}
	std::printf("\nmesh/imp: what the imposter saves; imp/abs: what it costs over drawing nothing;\n"
			"cap/mesh: a capture frame against a mesh frame; amortised: mean frame over one\n"
			"%u ms refresh cycle (one capture frame, the rest imposter frames) at the\n"
			"imposter's frame rate. copy: the imposter showing its picture copied into an\n"
			"ordinary texture (benchmark only): llvmpipe flushes its queued work whenever a\n"
			"draw samples a texture that has been a render target, which the imposter pays\n"
			"in every frame; copy/abs is the imposter frame without that flush.\n",
			ImposterManager::RefreshInterval);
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
			"copy_over_absent,frames_per_cycle,amortised_ms,mesh_over_amortised\n");
	for (const SizeResult& r : results)
	{
		std::fprintf(file, "%u,%u,%u", r.Triangles, r.Rounds, r.Samples);
		for (int m = 0; m < BFM_COUNT; ++m)
			std::fprintf(file, ",%.4f,%.4f", r.Modes[m].Median, r.Modes[m].P90);
		std::fprintf(file, ",%.4f,%.4f,%.4f,%.4f,%.1f,%.4f,%.4f\n", r.meshOverImposter(),
				r.imposterOverAbsent(), r.captureOverMesh(), r.copyOverAbsent(), r.framesPerCycle(),
				r.amortised(), r.Modes[BFM_MESH].Median / r.amortised());
	}
	return std::fclose(file) == 0;
}
