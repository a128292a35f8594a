#pragma once

#include <vector>

#include <irrlicht.h>

class Imposter;
class LlvmpipeWorkaround;
class PictureStore;

//! One batch of captures: begin, draw each picture into its store, end.
/** begin() remembers what the frame had bound: the program's render target
(the window, or one the program bound itself), the driver's viewport and
the active camera, which the pass holds a reference on until end(), so
that a camera only the scene manager held survives the switches to the
capture camera and back. Between pictures the program's target is bound
again, uncleared, for the next fit, which projects through it. end() binds
it once more and clears it to the capture's colour (within the viewport,
when that is not the whole target, so that what other viewports of the
frame drew stays), gives back the viewport and the camera, and on Mesa's
llvmpipe waits for the pictures and reclaims the scene slots they took
(LlvmpipeWorkaround). */
class CapturePass
{
public:
	CapturePass(irr::video::IVideoDriver* driver, irr::scene::ISceneManager* smgr,
			LlvmpipeWorkaround& llvmpipe);

	//! Ends the pass, if begun and not ended, clearing nothing.
	~CapturePass();

	CapturePass(const CapturePass&) = delete;
	CapturePass& operator=(const CapturePass&) = delete;

	//! Starts the batch; false, and nothing begun, while the scene has no active camera.
	bool begin();

	//! Whether begin() succeeded and end() has not come yet.
	bool isOpen() const { return UserCamera != 0; }

	//! The active camera at begin(): the one every picture of the pass is taken for.
	irr::scene::ICameraSceneNode* getUserCamera() const { return UserCamera; }

	//! Binds the program's target again, uncleared, when a picture's is bound: a fit projects through it.
	void prepareFit();

	//! Draws node and its subtree into store, through the imposter's quad as its last fit left it.
	/** The capture camera takes the user camera's position, target, far
	value and projection, and the up vector that camera renders with, so that
	nodes facing the camera face the user's eye; the driver gets the scene's
	lights placed in the user's view (SceneLights); the picture is
	the user's own view through a frustum from the eye cut to the quad
	(off-axis when the node is off the screen centre), with the imposter's
	depth range, and without the nodes' debug data. The store must hold room
	(PictureStore::reserve). Leaves the picture's target bound. */
	void draw(irr::scene::ISceneNode* node, const Imposter& imposter, PictureStore& store,
			irr::video::SColor background);

	//! Back to the program's target, cleared to clearColor; the viewport and the camera given back.
	/** After no picture, only the camera: the target stays as it was. */
	void end(irr::video::SColor clearColor);

	//! On llvmpipe, waits for all queued work, the window's clears included.
	void finishQueuedWork();

	//! Whether a fit gives a frustum a picture can be drawn through: a finite cross-section and 0 < near < far.
	static bool hasViewVolume(const Imposter& imposter);

	//! Draws node and the descendants a picture holds (Imposter::getPictured), without their debug data.
	/** Their solid parts first, opaque, then the mesh buffers whose material
	blends, the farthest node first, as the scene's solid and transparent
	passes draw them. */
	static void renderPicture(irr::scene::ISceneNode* node);

private:
	//! A mesh node with buffers whose materials blend, and the mesh it draws now.
	struct Blending
	{
		irr::scene::ISceneNode* Node;
		irr::scene::IMesh* Mesh;
	};
	//! Makes the picture's alpha 1 wherever a solid part was drawn, whatever alpha its material wrote.
	static void coverSolid(irr::video::IVideoDriver* driver);
	//! Renders node and its pictured descendants as the scene's solid pass; adds those with buffers that blend.
	static void renderSolid(irr::scene::ISceneNode* node, std::vector<Blending>& blending);
	//! The mesh a mesh node draws now, when one of its buffers' materials blends; null otherwise.
	static irr::scene::IMesh* blendingMesh(irr::scene::ISceneNode* node);
	//! Draws those buffers, as the scene's transparent pass.
	static void renderBlending(const Blending& part);
	//! The material a mesh node draws a buffer of its mesh with.
	static const irr::video::SMaterial& bufferMaterial(irr::scene::ISceneNode* node, irr::scene::IMesh* mesh,
			irr::u32 buffer);
	static bool isBlending(irr::video::IVideoDriver* driver, const irr::video::SMaterial& material);

	//! Binds the program's target; clears it, within the viewport, when clearColor is given.
	void bindProgramTarget(const irr::video::SColor* clearColor);
	//! Makes the viewport at begin() the driver's again.
	void restoreViewPort();
	//! Makes the camera active at begin() the active one again, and lets go of it.
	void giveBackCamera();
	//! The render target the program had bound, found among the driver's, or null for the window.
	irr::video::ITexture* findBoundTarget() const;

	irr::video::IVideoDriver* Driver;
	irr::scene::ISceneManager* SceneManager;
	LlvmpipeWorkaround& Llvmpipe;
	//! Held from begin() to end().
	irr::scene::ICameraSceneNode* UserCamera;
	//! The program's own render target, or null for the window; not held.
	irr::video::ITexture* ProgramTarget;
	irr::core::rect<irr::s32> ViewPort;
	irr::u32 TargetHeight;
	//! Whether ViewPort is less than the whole target: the capture's clear keeps to it.
	bool ViewPortOnly;
	//! Whether a picture's target is bound.
	bool OnPicture;
	//! Pictures drawn since the last wait for the driver, and in all.
	irr::u32 DrawnSinceWait;
	irr::u32 Pictures;
	//! Whether this pass has given the driver the scene's lights.
	bool LightsSet;
};
