#pragma once

#include <irrlicht.h>

//! The picture an off-axis capture would take, for comparison only.
/** The design aims its capture at the quad's centre through a symmetric
frustum. An off-axis capture instead keeps the user camera's own view and
cuts its projection to the tracked node's screen rectangle: the picture is
then exactly what the user sees inside that rectangle. Shown on the
imposter's quad, which faces the line of sight to its centre, it is still
bent where that quad is tilted against the image plane (off-centre); shown
on a quad parallel to the image plane it lies exactly. The library does
none of this; the benchmark renders it to measure what the design's simpler
capture costs in fidelity. */
class OffAxisCapture
{
public:
	//! Adds a 256x256 render target of its own, "OffAxis256RTT".
	explicit OffAxisCapture(irr::video::IVideoDriver* driver);

	//! Renders node alone into the render target, cut to screenRect.
	/** Through the user camera's field of view and aspect, with near and far
	planes just around the node's box. Call inside a frame before the scene is
	drawn, as the manager's capture:
	it ends with the window as target again, cleared to frameClear. Also
	places a quad of its own on the view rays through the rectangle's corners,
	parallel to the image plane at the depth of pivot: the one quad on which
	the picture lies exactly, since a tilted quad's perspective-correct
	texturing would bend it.
	\param smgr Its active camera is the user's, matrices current.
	\param screenRect The node's rectangle on screen, in pixels.
	\param pivot Where the quad's depth is taken, as the imposter's centre. */
	void capture(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* node,
			const irr::core::rect<irr::s32>& screenRect, const irr::core::vector3df& pivot,
			irr::video::SColor frameClear);

	//! Draws the image-plane quad of the last capture with its picture.
	/** Call after the scene is drawn: it uses the driver's view and projection
	as the camera left them, and the imposter's material. */
	void drawQuad();

	//! The texture the pictures go into; null when the driver has none.
	irr::video::ITexture* getRenderTarget() const { return RenderTarget; }

private:
	irr::video::IVideoDriver* Driver;
	irr::video::ITexture* RenderTarget;
	irr::video::S3DVertex Vertices[4];
	irr::video::SMaterial Material;
};

//! A projection that maps only screenRect of the given one onto the whole target.
/** A scale and an offset in clip space: the rectangle's normalised device
coordinates become -1 to 1 on both axes, depth is left as it was. */
irr::core::matrix4 cutProjection(const irr::core::matrix4& projection,
		const irr::core::rect<irr::s32>& screenRect, const irr::core::dimension2d<irr::u32>& screen);

//! The smallest screen rectangle holding the node's projected bounding box.
/** Made as the imposter's fit makes it: the eight corners of the box in node
coordinates, projected by the active camera, not clipped to the window. */
irr::core::rect<irr::s32> nodeScreenRect(irr::scene::ISceneManager* smgr,
		irr::scene::ISceneNode* node);
