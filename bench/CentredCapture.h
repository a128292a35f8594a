#pragma once

#include <irrlicht.h>

//! The capture the imposter took before its pictures were exact off centre, for comparison only.
/** It fitted its quad with each vertex the foot of the perpendicular from a
pivot onto the view ray through its corner of the node's screen rectangle, a
quad facing the line of sight to its centre and not quite flat, and aimed a
symmetric frustum from the user's eye at the quad's centre: its near plane
through the centre and the quad's size, its far plane one box diagonal
beyond. At the screen centre that is the window's own view; off the centre it
sees the building from a direction the window does not, and the picture
shears against the mesh. The benchmark renders it beside the library's
capture, on its own quad, to show what the exact capture buys. */
class CentredCapture
{
public:
	//! Adds a 256x256 render target of its own, "Centred256RTT".
	explicit CentredCapture(irr::video::IVideoDriver* driver);

	//! Fits its quad to node and renders node alone into its render target.
	/** Call inside a frame before the scene is drawn, as the manager's
	capture: it ends with the window as target again, cleared to frameClear.
	\param smgr Its active camera is the user's, matrices current.
	\param pivotThrough The pivot lies on the line of sight through this
	point, as far from the eye as the node's nearest box corner; give the
	imposter's centre, as a previous fit would have left it. */
	void capture(irr::scene::ISceneManager* smgr, irr::scene::ISceneNode* node,
			const irr::core::vector3df& pivotThrough, irr::video::SColor frameClear);

	//! Draws the quad of the last capture with its picture.
	/** Call after the scene is drawn, with the imposter's material. */
	void drawQuad();

	//! The texture the pictures go into; null when the driver has none.
	irr::video::ITexture* getRenderTarget() const { return RenderTarget; }

private:
	irr::video::IVideoDriver* Driver;
	irr::video::ITexture* RenderTarget;
	irr::video::S3DVertex Vertices[4];
	irr::video::SMaterial Material;
};
