// The documentation's pictures, rendered by the real OpenGL driver.
//
//   imposter-pictures [--out DIR]
//
// Writes into DIR (default docs), from the demo's scene with media/BO1.obj
// from the working directory (run it from the repository root):
//   start-view.png         the demo's first frame, both buildings
//   capture-frame.png      a frame with a capture, on its pure blue background
//   render-target.png      the render target's content after that capture,
//                          over a checkerboard where its alpha is 0
//   far-mesh-imposter.png  at 8000 units: the mesh (left), the imposter (right)
//   imposter-vs-centred.png the building off-centre at 8000 units; top row
//                          right after a capture, bottom row after 2000 ms of
//                          flight: the mesh, then where the library's capture
//                          and the centred capture it used to take miss (red)
//                          or overdraw (cyan) the mesh's silhouette (grey)
// Needs a display: run it under xvfb-run without one.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <irrlicht.h>

#include <imposter/ImposterManager.h>

#include "BenchScene.h"
#include "Fidelity.h"
#include "ImageCompare.h"
#include "CentredCapture.h"

using namespace irr;

namespace
{

//! The far views: 8000 units out, a little above the building's foot.
const Viewpoint FarView = { 8000.f, 30.f, 20.f, core::vector2df(0.f, 0.f) };
const Viewpoint OffCentreView = { 8000.f, 30.f, 20.f, core::vector2df(0.6f, 0.3f) };

const video::SColor Gap(255, 40, 40, 40);

//! Writes one picture; false, with the reason on stderr, when it cannot.
bool write(BenchScene& bench, const Image& image, const std::string& dir, const char* name)
{
	const std::string path = dir + "/" + name;
	if (writeImage(bench.getDriver(), image, path.c_str()))
		return true;
	std::fprintf(stderr, "imposter-pictures: cannot write %s\n", path.c_str());
	return false;
}

//! The part of a frame around the mesh's silhouette, at least a cell's size.
/** Grown about its centre, so that a small building is shown at the
screen's own pixels with the scene around it rather than a border. */
core::rect<s32> around(const Image& mesh, video::SColor background, s32 cell)
{
	core::rect<s32> area = silhouetteMask(mesh, background, SilhouetteTolerance).bounds();
	if (area.getArea() == 0)
		area = core::rect<s32>(0, 0, s32(mesh.Width), s32(mesh.Height));
	area.UpperLeftCorner -= core::position2d<s32>(8, 8);
	area.LowerRightCorner += core::position2d<s32>(8, 8);
	const core::position2d<s32> centre = area.getCenter();
	const s32 halfWidth = core::max_(area.getWidth(), cell) / 2;
	const s32 halfHeight = core::max_(area.getHeight(), cell) / 2;
	return core::rect<s32>(centre.X - halfWidth, centre.Y - halfHeight, centre.X + halfWidth,
			centre.Y + halfHeight);
}

} // end anonymous namespace

int main(int argc, char** argv)
{
	// Initialisation
	std::string dir = "docs";
	for (int i = 1; i < argc; ++i)
	{
		if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
			dir = argv[++i];
		else
		{
			std::fprintf(stderr, "imposter-pictures: unknown argument; usage: imposter-pictures [--out DIR]\n");
			return 2;
		}
	}
	BenchScene bench;
	if (const char* error = bench.open("."))
	{
		std::fprintf(stderr, "imposter-pictures: %s\n", error);
		return 1;
	}
	CentredCapture centred(bench.getDriver());
	const video::SColor clear = bench.ClearColor;
	bool written = true;

	// The demo as it starts, both buildings: no imposter yet.
	bench.getScene().OtherNode->setVisible(true);
	bench.placeCamera(DemoCameraStartPosition, DemoCameraStartTarget);
	bench.imageFrame();
	written &= write(bench, downscale(bench.imageFrame(), 2), dir, "start-view.png");

	// Far: the frame that captures, and what it captured.
	placeAtViewpoint(bench, FarView);
	bench.prepare(BFM_CAPTURE);
	written &= write(bench, downscale(bench.imageFrame(), 2), dir, "capture-frame.png");
	written &= write(bench, overCheckerboard(readTexture(bench.getManager()->getRenderTarget())),
			dir, "render-target.png");
	bench.getScene().OtherNode->setVisible(false);

	// The same view as mesh and as imposter, at the screen's own pixels.
	const ViewpointFrames far = takeViewpointFrames(bench, centred, FarView);
	const core::rect<s32> farArea = around(far.Mesh, clear, 200);
	const std::vector<Image> pair = { cropToCell(far.Mesh, farArea, 200, 200, clear),
		cropToCell(far.Imposter, farArea, 200, 200, clear) };
	written &= write(bench, arrangeCells(pair, 2, 4, Gap), dir, "far-mesh-imposter.png");

	// Off-centre: where each capture's picture misses the mesh's silhouette.
	const ViewpointFrames off = takeViewpointFrames(bench, centred, OffCentreView);
	const core::rect<s32> nowArea = around(off.Mesh, clear, 200);
	const core::rect<s32> flownArea = around(off.MeshFlown, clear, 200);
	const video::SColor black(255, 0, 0, 0);
	const std::vector<Image> grid = {
		cropToCell(off.Mesh, nowArea, 200, 200, clear),
		cropToCell(silhouetteDifference(off.Mesh, clear, off.Imposter, clear), nowArea, 200, 200, black),
		cropToCell(silhouetteDifference(off.Mesh, clear, off.Centred, clear), nowArea, 200, 200, black),
		cropToCell(off.MeshFlown, flownArea, 200, 200, clear),
		cropToCell(silhouetteDifference(off.MeshFlown, clear, off.ImposterFlown, clear), flownArea, 200, 200, black),
		cropToCell(silhouetteDifference(off.MeshFlown, clear, off.CentredFlown, clear), flownArea, 200, 200, black),
	};
	written &= write(bench, arrangeCells(grid, 3, 4, Gap), dir, "imposter-vs-centred.png");

	// De-initialisation: the scene goes with the bench's device.
	if (!written)
		return 1;
	std::printf("imposter-pictures: pictures written to %s\n", dir.c_str());
	return 0;
}
