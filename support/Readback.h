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

//! One pixel of the current frame's back buffer, column x, row y from the top.
/** Call before endScene. Allocates nothing, so that it can run in every frame
of a measurement that counts allocations. */
irr::video::SColor readBackPixel(irr::video::IVideoDriver* driver, irr::u32 x, irr::u32 y);

//! Reads a render-target texture, rows from the top as it was drawn.
/** Locks read-only: a read-write lock would upload the pixels again. */
Image readTexture(irr::video::ITexture* texture);

//! The image as an engine image, for a texture or a file; the caller drops it.
irr::video::IImage* createImage(irr::video::IVideoDriver* driver, const Image& image);

//! Writes an image as a file the engine can write (PNG by the file name).
bool writeImage(irr::video::IVideoDriver* driver, const Image& image, const irr::io::path& fileName);

//! True when the red, green and blue of two colours differ by at most tolerance each.
bool nearColor(irr::video::SColor a, irr::video::SColor b, irr::u32 tolerance = 8);

//! Which pixels of an image belong to a silhouette, in rows from the top.
struct Mask
{
	irr::u32 Width = 0;
	irr::u32 Height = 0;
	std::vector<irr::u8> Bits;

	//! Whether the pixel at column x, row y counted from the top is set.
	bool at(irr::u32 x, irr::u32 y) const { return Bits[y * Width + x] != 0; }

	//! Number of set pixels.
	irr::u32 count() const;

	//! Smallest rectangle holding every set pixel (lower right exclusive); empty when none is.
	irr::core::rect<irr::s32> bounds() const;
};

//! The pixels whose red, green or blue differs from the background by more than tolerance.
Mask silhouetteMask(const Image& image, irr::video::SColor background, irr::u32 tolerance = 8);

//! The pixels whose red, green or blue differs from the background image's, pixel by pixel, by more than tolerance.
/** The images must be of one size. */
Mask silhouetteMask(const Image& image, const Image& background, irr::u32 tolerance);

//! The pixels of a rectangle of an image, which must lie within it.
Image crop(const Image& image, const irr::core::rect<irr::s32>& area);

//! Pixels set in both masks; the masks must be of one size.
Mask intersectionOf(const Mask& a, const Mask& b);

//! Set pixels in both over set pixels in either: 1 for equal masks, 0 for disjoint ones or two empty ones.
irr::f32 intersectionOverUnion(const Mask& a, const Mask& b);

//! The mask turned upside down within its bounds(), so that the silhouette stays where it is.
Mask flippedVertically(const Mask& mask);

//! The mask mirrored left to right within its bounds(), so that the silhouette stays where it is.
Mask mirroredHorizontally(const Mask& mask);

//! Mean over the set pixels of where of the absolute red, green and blue differences (0 to 255).
/** 0 when where has no set pixel. The images and the mask must be of one size. */
irr::f32 meanColorError(const Image& a, const Image& b, const Mask& where);
