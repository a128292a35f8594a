#include "Fidelity.h"

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "FrameStats.h"
#include "CentredCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace irr;

namespace
{

const core::vector3df Up(0.f, 1.f, 0.f);

core::vector3df directionOf(f32 azimuth, f32 elevation)
{
	const f32 az = azimuth * core::DEGTORAD;
	const f32 el = elevation * core::DEGTORAD;
	return core::vector3df(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
}

core::vector3df buildingCentre(const BenchScene& bench)
{
	return bench.getScene().TrackedNode->getTransformedBoundingBox().getCenter();
}

//! A target that puts the building's centre at the viewpoint's screen offset.
/** Turns the line of sight away from the centre by the angles at which the
camera's frustum shows that offset; exact on the axes, close elsewhere. The
offset really shown is measured afterwards. */
core::vector3df aimTarget(const BenchScene& bench, const core::vector3df& eye,
		const core::vector2df& offset)
{
	const scene::ICameraSceneNode* camera = bench.getScene().Camera;
	const f32 tanY = std::tan(camera->getFOV() * 0.5f);
	const f32 tanX = tanY * camera->getAspectRatio();
	core::vector3df angles = (buildingCentre(bench) - eye).getHorizontalAngle();
	// Yaw grows to the right and pitch downwards: turning the camera left
	// moves the building right on screen, pitching down moves it up.
	angles.Y -= std::atan(offset.X * tanX) * core::RADTODEG;
	angles.X += std::atan(offset.Y * tanY) * core::RADTODEG;
	return eye + angles.rotationToDirection() * eye.getLength();
}

core::vector2df shownOffset(BenchScene& bench)
{
	const core::position2d<s32> p = bench.getSceneManager()->getSceneCollisionManager()
			->getScreenCoordinatesFrom3DPosition(buildingCentre(bench), 0);
	const core::dimension2d<u32> screen = bench.getDriver()->getScreenSize();
	return core::vector2df(2.f * p.X / screen.Width - 1.f, 1.f - 2.f * p.Y / screen.Height);
}

//! Makes the imposter with a first capture; the camera must be far.
void ensureImposter(BenchScene& bench)
{
	if (!bench.getManager()->getImposter())
	{
		bench.prepare(BFM_CAPTURE);
		bench.imageFrame();
	}
	bench.getScene().TrackedNode->setDebugDataVisible(scene::EDS_OFF);
}

//! A frame with neither node, only the centred capture's own quad.
Image centredQuadFrame(BenchScene& bench, CentredCapture& centred)
{
	bench.prepare(BFM_ABSENT);
	video::IVideoDriver* driver = bench.getDriver();
	driver->beginScene(true, true, bench.ClearColor);
	bench.getManager()->update();
	bench.getSceneManager()->drawAll();
	centred.drawQuad();
	Image frame = readBackBuffer(driver);
	driver->endScene();
	bench.getDevice()->run();
	return frame;
}

struct Summary
{
	double Mean = 0.0;
	double Min = 1.0;
	double Max = 0.0;
	u32 Count = 0;

	void add(double value)
	{
		Mean += value;
		Min = std::min(Min, value);
		Max = std::max(Max, value);
		++Count;
	}
	void print(const char* label) const
	{
		std::printf("  %-24s mean %.3f  min %.3f  max %.3f\n", label, Count ? Mean / Count : 0.0,
				Min, Max);
	}
};

bool isCentred(const Viewpoint& view)
{
	return view.ScreenOffset.X == 0.f && view.ScreenOffset.Y == 0.f;
}

//! The imposter's frame as the last capture left it against the mesh's, from where the camera is.
FrameComparison compareWithMesh(BenchScene& bench)
{
	bench.prepare(BFM_MESH);
	const Image mesh = bench.imageFrame();
	bench.prepare(BFM_IMPOSTER);
	const Image imposter = bench.imageFrame();
	return compareFrames(mesh, bench.ClearColor, imposter, bench.ClearColor);
}

//! One comparison as a table cell: IoU, then the colour error per pixel and per 4x4 block.
void printCell(const FrameComparison& c)
{
	std::printf(" %5.3f %4.1f/%4.1f", c.Iou, c.ColourError, c.BlockColourError);
}

//! The start of a table row: the viewpoint's distance, azimuth and elevation.
void printViewpoint(const Viewpoint& view)
{
	std::printf("%5.0f %3.0f %2.0f |", view.Distance, view.Azimuth, view.Elevation);
}

//! Whether a frame had a capture in it: the corner shows the capture's clear colour.
bool capturedIn(const Image& frame)
{
	return nearColor(frame.at(0, 0), CaptureFrameColor);
}

} // end anonymous namespace

core::vector3df placeAtViewpoint(BenchScene& bench, const Viewpoint& view)
{
	const core::vector3df eye = directionOf(view.Azimuth, view.Elevation) * view.Distance;
	const core::vector3df target = aimTarget(bench, eye, view.ScreenOffset);
	bench.placeCamera(eye, target);
	return target;
}

ViewpointFrames takeViewpointFrames(BenchScene& bench, CentredCapture& centred,
		const Viewpoint& view)
{
	ViewpointFrames frames;
	scene::ISceneManager* smgr = bench.getSceneManager();
	scene::ISceneNode* node = bench.getScene().TrackedNode;
	ImposterManager* manager = bench.getManager();

	const core::vector3df target = placeAtViewpoint(bench, view);
	const core::vector3df eye = bench.getScene().Camera->getAbsolutePosition();
	ensureImposter(bench);
	frames.ShownOffset = shownOffset(bench);

	// A capture fits from the line of sight through the previous quad's centre;
	// a user reaches a viewpoint by flying, with earlier captures from nearby.
	// One capture here first keeps the previous viewpoint out of the figures.
	bench.prepare(BFM_CAPTURE);
	bench.imageFrame();

	// True mesh, then the capture frame and the first frame after it.
	bench.prepare(BFM_MESH);
	frames.Mesh = bench.imageFrame();
	bench.prepare(BFM_CAPTURE);
	frames.Capture = bench.imageFrame();
	frames.ImposterPicture = readTexture(manager->getRenderTarget());
	bench.prepare(BFM_IMPOSTER);
	frames.Imposter = bench.imageFrame();

	const Imposter* imposter = manager->getImposter();
	scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
	const core::position2d<s32> topLeft =
			collision->getScreenCoordinatesFrom3DPosition(imposter->getVertex(2).Pos, 0);
	const core::position2d<s32> bottomRight =
			collision->getScreenCoordinatesFrom3DPosition(imposter->getVertex(0).Pos, 0);
	frames.QuadSize.set(bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y);

	// The centred picture of the same view, taken inside a frame as the
	// manager takes its own, pivoting through the same centre, shown on its
	// own quad.
	bench.getDriver()->beginScene(true, true, bench.ClearColor);
	centred.capture(smgr, node, imposter->getCenter(), bench.ClearColor);
	bench.getDriver()->endScene();
	frames.CentredPicture = readTexture(centred.getRenderTarget());
	frames.Centred = centredQuadFrame(bench, centred);

	// 2000 ms of sideways flight, no new capture: the time stands still.
	const core::vector3df right = Up.crossProduct(target - eye).normalize() * FlightDistance;
	bench.placeCamera(eye + right, target + right);
	bench.prepare(BFM_MESH);
	frames.MeshFlown = bench.imageFrame();
	bench.prepare(BFM_IMPOSTER);
	frames.ImposterFlown = bench.imageFrame();
	frames.CentredFlown = centredQuadFrame(bench, centred);
	return frames;
}

std::vector<Viewpoint> fidelityViewpoints()
{
	const f32 distances[] = { 6000.f, 8000.f, 11000.f, 15000.f };
	struct Direction
	{
		f32 Azimuth, Elevation;
		core::vector2df OffCentre;
	};
	const Direction directions[] = {
		{ 30.f, 20.f, core::vector2df(0.6f, 0.3f) },
		{ 150.f, 10.f, core::vector2df(-0.6f, 0.3f) },
		{ 260.f, 35.f, core::vector2df(0.5f, -0.4f) },
	};
	std::vector<Viewpoint> views;
	for (f32 distance : distances)
		for (const Direction& d : directions)
		{
			views.push_back({ distance, d.Azimuth, d.Elevation, core::vector2df(0.f, 0.f) });
			views.push_back({ distance, d.Azimuth, d.Elevation, d.OffCentre });
		}
	return views;
}

std::vector<FidelityResult> measureFidelity(BenchScene& bench)
{
	CentredCapture centred(bench.getDriver());
	const video::SColor clear = bench.ClearColor;
	std::vector<FidelityResult> results;
	for (const Viewpoint& view : fidelityViewpoints())
	{
		const ViewpointFrames f = takeViewpointFrames(bench, centred, view);
		FidelityResult r;
		r.View = view;
		r.ShownOffset = f.ShownOffset;
		r.TexelsPerPixelX = double(ImposterManager::RenderTargetSize) / std::max(f.QuadSize.Width, 1);
		r.TexelsPerPixelY = double(ImposterManager::RenderTargetSize) / std::max(f.QuadSize.Height, 1);
		r.Imposter = compareFrames(f.Mesh, clear, f.Imposter, clear);
		r.Centred = compareFrames(f.Mesh, clear, f.Centred, clear);
		r.ImposterFlown = compareFrames(f.MeshFlown, clear, f.ImposterFlown, clear);
		r.CentredFlown = compareFrames(f.MeshFlown, clear, f.CentredFlown, clear);
		results.push_back(r);
	}
	return results;
}

std::vector<JumpResult> measureJumps(BenchScene& bench)
{
	std::vector<JumpResult> jumps;
	for (const Viewpoint& far : fidelityViewpoints())
	{
		if (far.Distance != 6000.f)
			continue;
		JumpResult jump;
		jump.View = far;
		jump.View.Distance = ImposterManager::FarDistance;

		// Aimed from the switch distance, the aim kept while flying straight out.
		const core::vector3df out = directionOf(far.Azimuth, far.Elevation);
		const core::vector3df aim = aimTarget(bench, out * ImposterManager::FarDistance,
				far.ScreenOffset) - out * ImposterManager::FarDistance;

		// One frame's flight at the demo's speed, from the mesh frame's own time.
		// The latest capture from just outside on the same line, as a user
		// flying in would have left it.
		core::vector3df eye = out * (ImposterManager::FarDistance + 1.f);
		bench.placeCamera(eye, eye + aim);
		ensureImposter(bench);
		bench.prepare(BFM_CAPTURE);
		bench.imageFrame();
		eye = out * (ImposterManager::FarDistance - 1.f);
		bench.placeCamera(eye, eye + aim);
		std::vector<double> times;
		for (int i = 0; i < 5; ++i)
			times.push_back(bench.timedFrame());
		jump.Step = DemoCameraMoveSpeed * summarise(times).Median;

		eye = out * f32(ImposterManager::FarDistance - 0.5 * jump.Step);
		bench.placeCamera(eye, eye + aim);
		const Image lastMesh = bench.imageFrame();
		eye = out * f32(ImposterManager::FarDistance + 0.5 * jump.Step);
		bench.placeCamera(eye, eye + aim);
		bench.prepare(BFM_CAPTURE);
		const Image firstImposter = bench.imageFrame();
		jump.Jump = compareFrames(lastMesh, bench.ClearColor, firstImposter, CaptureFrameColor);
		jumps.push_back(jump);
	}
	return jumps;
}

std::vector<LookBackResult> measureLookBacks(BenchScene& bench)
{
	std::vector<LookBackResult> results;
	for (const Viewpoint& view : fidelityViewpoints())
	{
		if (!isCentred(view))
			continue;
		LookBackResult r;
		r.View = view;
		const core::vector3df target = placeAtViewpoint(bench, view);
		const core::vector3df eye = bench.getScene().Camera->getAbsolutePosition();
		ensureImposter(bench);
		// Twice: the first fit here starts from the previous viewpoint's centre.
		for (int i = 0; i < 2; ++i)
		{
			bench.prepare(BFM_CAPTURE);
			bench.imageFrame();
		}
		r.Facing = compareWithMesh(bench);

		// Aside, the building beside the camera: the capture falls due, and
		// twice more while the user looks away.
		core::vector3df angles = (target - eye).getHorizontalAngle();
		angles.Y += LookAsideDegrees;
		bench.placeCamera(eye, eye + angles.rotationToDirection() * (target - eye).getLength());
		for (int i = 0; i < 3; ++i)
		{
			bench.prepare(BFM_CAPTURE);
			r.CapturesAside += capturedIn(bench.imageFrame()) ? 1 : 0;
		}

		bench.placeCamera(eye, target);
		r.CapturedOnReturn = capturedIn(bench.imageFrame());
		r.LookedBack = compareWithMesh(bench);
		results.push_back(r);
	}
	return results;
}

std::vector<FarStartResult> measureFarStarts(const std::string& meshDir, std::string& error)
{
	std::vector<FarStartResult> results;
	for (const Viewpoint& view : fidelityViewpoints())
	{
		if (!isCentred(view))
			continue;
		// A scene of its own whose camera has never rendered: placed, its
		// position brought up to date, but no view matrix built yet.
		BenchScene bench;
		if (const char* problem = bench.open(meshDir.c_str()))
		{
			error = problem;
			return results;
		}
		scene::ICameraSceneNode* camera = bench.getScene().Camera;
		const core::vector3df eye = directionOf(view.Azimuth, view.Elevation) * view.Distance;
		camera->setPosition(eye);
		camera->setTarget(aimTarget(bench, eye, view.ScreenOffset));
		camera->updateAbsolutePosition();

		FarStartResult r;
		r.View = view;
		bench.imageFrame(); // the first far frame: the imposter and its first picture
		bench.getScene().TrackedNode->setDebugDataVisible(scene::EDS_OFF);
		r.First = compareWithMesh(bench);
		bench.prepare(BFM_CAPTURE);
		bench.imageFrame();
		r.Second = compareWithMesh(bench);
		results.push_back(r);
	}
	return results;
}

void printFidelity(const std::vector<FidelityResult>& results, const std::vector<JumpResult>& jumps)
{
	std::printf("Imposter frame against the true-mesh frame from the same viewpoint, 800x600, OpenGL.\n"
			"IoU: silhouette intersection over union. err: mean |difference| of red, green, blue\n"
			"(0-255) per pixel inside the silhouettes' intersection; /4x4: the same over 4x4-pixel\n"
			"block means, blind to detail finer than the picture. texel/px: %u over the fitted\n"
			"quad's width and height on screen. imposter: the library's capture, from the user's\n"
			"own view through the quad, which lies square to the line of sight. centred: the\n"
			"capture the imposter used to take, for reference (benchmark only): a symmetric\n"
			"frustum aimed at the centre of a quad facing it. flown: after %.0f ms sideways at\n"
			"%.1f units/ms, no new capture.\n\n",
			ImposterManager::RenderTargetSize, FlightDistance / DemoCameraMoveSpeed, DemoCameraMoveSpeed);
	std::printf("%5s %3s %2s %11s %9s |%-33s|%-33s\n", "", "", "", "centre at", "texel/px",
			"  right after the capture", "  after the flight");
	std::printf("%5s %3s %2s %11s %9s |", "dist", "az", "el", "(ndc x, y)", "(w, h)");
	for (int k = 0; k < 2; ++k)
		std::printf(" %-16s %-16s|", "imposter IoU err", "centred");
	std::printf("\n");

	Summary summary[2][4];
	for (const FidelityResult& r : results)
	{
		std::printf("%5.0f %3.0f %2.0f %5.2f,%5.2f %4.2f,%4.2f |", r.View.Distance, r.View.Azimuth,
				r.View.Elevation, r.ShownOffset.X, r.ShownOffset.Y, r.TexelsPerPixelX,
				r.TexelsPerPixelY);
		const FrameComparison* columns[4] = { &r.Imposter, &r.Centred, &r.ImposterFlown,
			&r.CentredFlown };
		Summary* s = summary[isCentred(r.View) ? 0 : 1];
		for (int c = 0; c < 4; ++c)
		{
			printCell(*columns[c]);
			s[c].add(columns[c]->Iou);
			if (c == 1 || c == 3)
				std::printf(" |");
		}
		std::printf("\n");
	}
	const char* const placement[] = { "centred", "off-centre" };
	const char* const column[] = { "imposter, right after", "centred, right after",
		"imposter, after flight", "centred, after flight" };
	std::printf("\nSilhouette IoU by placement:\n");
	for (int p = 0; p < 2; ++p)
	{
		std::printf(" %s\n", placement[p]);
		for (int c = 0; c < 4; ++c)
			summary[p][c].print(column[c]);
	}

	std::printf("\nThe switch: the last mesh frame just inside %.0f units against the first\n"
			"imposter frame (its capture frame) just outside, one frame's flight apart.\n\n",
			ImposterManager::FarDistance);
	std::printf("%4s %3s %11s %6s | %5s %9s\n", "az", "el", "aim (ndc)", "step", "IoU", "err/4x4");
	for (const JumpResult& j : jumps)
	{
		std::printf("%4.0f %3.0f %5.2f,%5.2f %6.2f |", j.View.Azimuth, j.View.Elevation,
				j.View.ScreenOffset.X, j.View.ScreenOffset.Y, j.Step);
		printCell(j.Jump);
		std::printf("\n");
	}
}

bool writeFidelityCsv(const std::vector<FidelityResult>& results,
		const std::vector<JumpResult>& jumps, const std::string& fileName)
{
	std::FILE* file = std::fopen(fileName.c_str(), "w");
	if (!file)
		return false;
	const char* const names[] = { "imposter", "centred", "imposter_flown", "centred_flown" };
	std::fprintf(file, "kind,distance,azimuth,elevation,aim_ndc_x,aim_ndc_y,shown_ndc_x,shown_ndc_y,"
			"texel_per_px_x,texel_per_px_y,step");
	for (const char* name : names)
		std::fprintf(file, ",%s_iou,%s_err,%s_err4x4", name, name, name);
	std::fprintf(file, "\n");
	const auto cells = [file](const FrameComparison& c) {
		std::fprintf(file, ",%.4f,%.2f,%.2f", c.Iou, c.ColourError, c.BlockColourError);
	};
	for (const FidelityResult& r : results)
	{
		std::fprintf(file, "view,%.0f,%.0f,%.0f,%.2f,%.2f,%.3f,%.3f,%.3f,%.3f,", r.View.Distance,
				r.View.Azimuth, r.View.Elevation, r.View.ScreenOffset.X, r.View.ScreenOffset.Y,
				r.ShownOffset.X, r.ShownOffset.Y, r.TexelsPerPixelX, r.TexelsPerPixelY);
		for (const FrameComparison* c : { &r.Imposter, &r.Centred, &r.ImposterFlown, &r.CentredFlown })
			cells(*c);
		std::fprintf(file, "\n");
	}
	for (const JumpResult& j : jumps)
	{
		std::fprintf(file, "switch,%.0f,%.0f,%.0f,%.2f,%.2f,,,,,%.3f", j.View.Distance,
				j.View.Azimuth, j.View.Elevation, j.View.ScreenOffset.X, j.View.ScreenOffset.Y,
				j.Step);
		cells(j.Jump);
		std::fprintf(file, ",,,,,,,,,\n");
	}
	return std::fclose(file) == 0;
}

void printSecondLooks(const std::vector<LookBackResult>& lookBacks,
		const std::vector<FarStartResult>& farStarts)
{
	std::printf("\nLooking away and back: right after a capture facing the building (centred),\n"
			"then turned %.0f degrees aside, the building out of view, for three overdue\n"
			"intervals, then back: the first frame facing it again, and the imposter after it.\n\n",
			LookAsideDegrees);
	std::printf("%5s %3s %2s | %-16s | %7s %8s | %-16s\n", "dist", "az", "el", "facing IoU err",
			"aside", "on back", "looked back");
	Summary facing;
	Summary back;
	for (const LookBackResult& r : lookBacks)
	{
		printViewpoint(r.View);
		printCell(r.Facing);
		std::printf(" | %7u %8s |", r.CapturesAside, r.CapturedOnReturn ? "capture" : "none");
		printCell(r.LookedBack);
		std::printf("\n");
		facing.add(r.Facing.Iou);
		back.add(r.LookedBack.Iou);
	}
	facing.print("facing");
	back.print("looked back");

	std::printf("\nA far start: the user's camera placed far away before it ever rendered, the\n"
			"manager's update before the first drawAll; the first two pictures (centred).\n\n");
	std::printf("%5s %3s %2s | %-16s | %-16s\n", "dist", "az", "el", "first IoU err", "second");
	Summary first;
	Summary second;
	for (const FarStartResult& r : farStarts)
	{
		printViewpoint(r.View);
		printCell(r.First);
		std::printf(" |");
		printCell(r.Second);
		std::printf("\n");
		first.add(r.First.Iou);
		second.add(r.Second.Iou);
	}
	first.print("first picture");
	second.print("second picture");
}
