#pragma once

#include <string>
#include <vector>

#include <irrlicht.h>

#include "BenchScene.h"
#include "ImageCompare.h"

class CentredCapture;

//! A far viewpoint: camera distance and direction from the tracked node.
struct Viewpoint
{
	irr::f32 Distance;
	//! Degrees about the vertical, from +Z towards +X.
	irr::f32 Azimuth;
	//! Degrees above the horizon.
	irr::f32 Elevation;
	//! Where the building's centre should appear, in normalised device
	//! coordinates: (0, 0) centred, otherwise that far towards the edges.
	irr::core::vector2df ScreenOffset;
};

//! The frames of one viewpoint, right after a capture and after the flight.
struct ViewpointFrames
{
	Image Mesh;
	//! The capture frame itself, blue background and all.
	Image Capture;
	//! The first frame after it: the library's picture on its quad.
	Image Imposter;
	//! The centred capture the imposter used to take, on its own quad.
	Image Centred;
	//! The render target's content after the library's capture.
	Image ImposterPicture;
	Image CentredPicture;
	Image MeshFlown;
	Image ImposterFlown;
	Image CentredFlown;
	//! Where the building's centre really showed, normalised device coordinates.
	irr::core::vector2df ShownOffset;
	//! The fitted quad on screen, in pixels.
	irr::core::dimension2d<irr::s32> QuadSize;
};

//! Distance flown after the capture: 2000 ms at the first-person camera's 0.5 units/ms.
const irr::f32 FlightDistance = 1000.f;

//! Frame colour where nothing is drawn in a frame with a capture.
const irr::video::SColor CaptureFrameColor(255, 0, 0, 255);

//! Puts the user's camera at the viewpoint, aimed at its screen offset.
/** \return The camera's target. */
irr::core::vector3df placeAtViewpoint(BenchScene& bench, const Viewpoint& view);

//! Takes the frames of one viewpoint; the flight goes to the camera's right.
/** Turns the tracked node's debug box off: the imposter's constructor turns
it on, and its lines would count as silhouette in the mesh frames. */
ViewpointFrames takeViewpointFrames(BenchScene& bench, CentredCapture& centred,
		const Viewpoint& view);

//! The figures of one viewpoint.
struct FidelityResult
{
	Viewpoint View;
	irr::core::vector2df ShownOffset;
	double TexelsPerPixelX = 0.0;
	double TexelsPerPixelY = 0.0;
	FrameComparison Imposter;
	FrameComparison Centred;
	FrameComparison ImposterFlown;
	FrameComparison CentredFlown;
};

//! The switch from mesh to imposter on the way out, at one direction.
struct JumpResult
{
	Viewpoint View;
	//! Distance flown in the frame between the two, at 0.5 units/ms.
	double Step = 0.0;
	FrameComparison Jump;
};

//! Turning aside until the building is out of view, waiting, and turning back.
struct LookBackResult
{
	Viewpoint View;
	//! Right after the capture facing the building.
	FrameComparison Facing;
	//! In the first frame after turning back and its capture.
	FrameComparison LookedBack;
	//! Frames with a capture while turned aside, the capture overdue in all.
	irr::u32 CapturesAside = 0;
	//! Whether the first frame facing the building again captured.
	bool CapturedOnReturn = false;
};

//! The first two pictures of a camera placed far away that had never rendered.
struct FarStartResult
{
	Viewpoint View;
	FrameComparison First;
	FrameComparison Second;
};

//! How far the view turns aside in the look-back figures, in degrees.
const irr::f32 LookAsideDegrees = 80.f;

//! The viewpoints of the fidelity table.
std::vector<Viewpoint> fidelityViewpoints();

//! Measures every viewpoint of the table.
std::vector<FidelityResult> measureFidelity(BenchScene& bench);

//! Measures the last mesh frame before 5000 units against the first imposter frame after.
std::vector<JumpResult> measureJumps(BenchScene& bench);

//! Measures looking aside and back at each centred viewpoint of the table.
std::vector<LookBackResult> measureLookBacks(BenchScene& bench);

//! Measures a far start at each centred viewpoint, each on a scene of its own.
/** \param meshDir The directory the benches open.
\param error Receives the reason when a scene cannot be opened. */
std::vector<FarStartResult> measureFarStarts(const std::string& meshDir, std::string& error);

//! The readable tables, with their summaries, on stdout.
void printFidelity(const std::vector<FidelityResult>& results, const std::vector<JumpResult>& jumps);

//! The look-back and far-start tables, on stdout.
void printSecondLooks(const std::vector<LookBackResult>& lookBacks,
		const std::vector<FarStartResult>& farStarts);

//! The same figures as CSV; false when the file cannot be written.
bool writeFidelityCsv(const std::vector<FidelityResult>& results,
		const std::vector<JumpResult>& jumps, const std::string& fileName);
