#pragma once

#include <vector>

#include <irrlicht.h>

//! Pixels read back from the OpenGL driver, for tests, the benchmark and the
//! pictures: what was really drawn, not what the engine's screenshot claims.

//! An image in rows from the top, as the screen shows it.
struct Image
{
	irr::u32 Width = 0;
	irr::u32 Height = 0;
	std::vector<irr::video::SColor> Pixels;

	//! Pixel at column x, row y counted from the top.
	irr::video::SColor at(irr::u32 x, irr::u32 y) const { return Pixels[y * Width + x]; }
};

//! Reads the back buffer of the current frame; call before endScene.
/** Under Xvfb the front buffer, which createScreenShot reads, stays black. */
Image readBackBuffer(irr::video::IVideoDriver* driver);

//! Reads a render-target texture, rows from the top as it was drawn.
/** Locks read-only: a read-write lock would upload the pixels again. */
Image readTexture(irr::video::ITexture* texture);

//! Writes an image as a file the engine can write (PNG by the file name).
bool writeImage(irr::video::IVideoDriver* driver, const Image& image, const irr::io::path& fileName);

//! True when the red, green and blue of two colours differ by at most tolerance each.
bool nearColor(irr::video::SColor a, irr::video::SColor b, irr::u32 tolerance = 8);
