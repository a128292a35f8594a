#pragma once

#include <chrono>
#include <string>

#include <irrlicht.h>

#include "DemoScene.h"
#include "Readback.h"

class ImposterManager;

//! Distance of the benchmark's far view from the tracked node.
const irr::f32 BenchFarDistance = 8000.f;

//! Far out along the demo's start view, so that the imposter is used.
const irr::core::vector3df BenchFarEye =
		irr::core::vector3df(DemoCameraStartPosition).normalize() * BenchFarDistance;

//! What a benchmark frame draws for the tracked node.
enum BenchFrameMode
{
	//! The tracked node as its mesh, the imposter hidden.
	BFM_MESH = 0,
	//! The imposter showing its latest picture, between captures.
	BFM_IMPOSTER,
	//! Neither: the limit, a frame with nothing to draw for the node.
	BFM_ABSENT,
	//! A frame whose manager update takes a new picture.
	BFM_CAPTURE,
	//! The imposter showing a copy of its picture in an ordinary texture
	//! (benchmark only): the yardstick for the imposter frame, since no
	//! driver has reason to wait for a texture that was never a render target.
	BFM_COPY,
	BFM_COUNT
};

//! Printable name of a frame mode.
const char* frameModeName(BenchFrameMode mode);

//! The demo's scene and imposter manager on a device of its own, with the
//! device's virtual timer stopped so that the benchmark alone decides when a
//! capture is due.
/** The demo's second building, always drawn as itself, is hidden: it would
add the same mesh to every frame and hide what the imposter saves. */
class BenchScene
{
public:
	BenchScene();

	//! Drops the device, with everything the engine made for it.
	~BenchScene();

	//! Opens the demo's 800x600 OpenGL window and builds the demo scene.
	/** \param meshDir Directory holding media/BO1.obj, the file the demo scene
	loads relative to the working directory; the working directory is restored.
	\return Null on success, otherwise a one-line reason, valid while the
	bench lives. */
	const char* open(const irr::io::path& meshDir);

	//! Puts the user's camera at eye looking at target, matrices current.
	/** The manager fits and captures with the matrices of the camera's last
	render, so the camera is rendered once here, as the frame loop would. */
	void placeCamera(const irr::core::vector3df& eye, const irr::core::vector3df& target);

	//! Sets up the state in which the next frame draws the given mode.
	/** The imposter must exist for BFM_MESH, BFM_IMPOSTER and BFM_ABSENT to
	be what their names say: make one capture frame first. After BFM_CAPTURE
	the next timed or pipelined frame is checked to have taken a picture. */
	void prepare(BenchFrameMode mode);

	//! Draws one frame as the demo's loop does and returns its duration in ms.
	/** Waits for the driver's queued work before and after, so that the
	frame's own work, and no other, lies between the two clock readings. */
	double timedFrame();

	//! Waits for the driver's queued work once: the start of a run of pipelined frames.
	void startPipeline();

	//! Draws one frame as the demo's loop does, with no wait around it.
	/** \return The ms since the previous pipelined frame's endScene returned
	(or since startPipeline): swap to swap, as the demo's frames follow one
	another, a wait anywhere in the frame included. */
	double pipelinedFrame();

	//! Draws one frame and returns what it shows, read back before endScene.
	Image imageFrame();

	//! Queues heavy drawing over the window, then times drawAll alone, in ms.
	/** A draw whose texture the driver must first finish its queued work for
	(llvmpipe, when one of its scenes still holds that texture as a colour
	buffer) makes drawAll last as long as that work; otherwise drawAll
	returns once its commands are recorded.
	\param rectangles Translucent window-sized rectangles queued first. */
	double timedDrawAfterQueuedWork(irr::u32 rectangles);

	//! How long the queued drawing of timedDrawAfterQueuedWork alone takes to finish, in ms.
	double timedQueuedWork(irr::u32 rectangles);

	//! Timed and pipelined frames prepared as BFM_CAPTURE.
	irr::u32 getCaptureFrames() const { return CaptureFrames; }

	//! Those of them that took no picture.
	irr::u32 getMissedCaptures() const { return MissedCaptures; }

	//! The frame's clear colour, the demo's unless changed.
	irr::video::SColor ClearColor;

	irr::IrrlichtDevice* getDevice() const { return Device; }
	irr::video::IVideoDriver* getDriver() const { return Driver; }
	irr::scene::ISceneManager* getSceneManager() const { return SceneManager; }
	const DemoScene& getScene() const { return Scene; }
	ImposterManager* getManager() const { return Manager; }

	//! Triangles of the tracked node's mesh.
	irr::u32 getTriangleCount() const;

private:
	//! The render target's picture as an ordinary texture.
	irr::video::ITexture* copyPicture();

	//! One frame of the demo's loop, beginScene to endScene; checks a due capture.
	void drawFrame();

	//! Queues the rectangles of the wait probe over the window.
	void queueRectangles(irr::u32 rectangles);

	irr::IrrlichtDevice* Device;
	irr::video::IVideoDriver* Driver;
	irr::scene::ISceneManager* SceneManager;
	irr::ITimer* Timer;
	DemoScene Scene;
	//! The engine owns what it makes; the manager is the benchmark's to delete.
	ImposterManager* Manager;
	//! The virtual time the stopped timer shows.
	irr::u32 Now;
	std::string OpenError;
	//! The picture of the first BFM_COPY frame, in an ordinary texture.
	irr::video::ITexture* PictureCopy;
	//! Whether the next frame was prepared as a capture frame.
	bool CaptureNext;
	irr::u32 CaptureFrames;
	irr::u32 MissedCaptures;
	//! When the latest pipelined frame's endScene returned.
	std::chrono::steady_clock::time_point LastSwap;
};
