#pragma once

#include <vector>

#include <irrlicht.h>

#include "Readback.h"

//! Comparing frames read back from the driver, and composing them into the
//! pictures of the documentation.

//! How far from its background a pixel must be to count as drawn.
/** Loose enough for the building's darkest colours, while the background,
cleared to one exact colour, never counts. */
const irr::u32 SilhouetteTolerance = 24;

//! How well a frame reproduces a reference frame of the same size.
struct FrameComparison
{
	//! Pixels drawn in both over pixels drawn in either; 1 is a perfect match.
	double Iou = 0.0;
	//! Mean absolute difference of red, green and blue (0 to 255) over the
	//! pixels drawn in both.
	double ColourError = 0.0;
	//! The same over 4x4 blocks drawn in both, each compared by its mean
	//! colour: what remains once detail finer than the picture's texels
	//! (windows at a pixel or two) no longer counts.
	double BlockColourError = 0.0;
	//! Of the reference's drawn pixels, the share whose red, green or blue in the test
	//! differs by more than SilhouetteTolerance, wherever the test drew: 0 is a perfect match.
	double ColourMismatch = 0.0;
	irr::u32 ReferencePixels = 0;
	irr::u32 TestPixels = 0;
};

//! Compares the silhouettes and colours of two frames, each with its background.
FrameComparison compareFrames(const Image& reference, irr::video::SColor referenceBackground,
		const Image& test, irr::video::SColor testBackground);

//! The same for two frames drawn over one background that is no single colour, a ground under a sky.
/** background is that frame drawn alone, of the same pose: a pixel is drawn
where it differs from it by more than SilhouetteTolerance. */
FrameComparison compareFrames(const Image& reference, const Image& test, const Image& background);

//! The pixels of image that differ from background's by more than SilhouetteTolerance.
Mask silhouetteMask(const Image& image, const Image& background);

//! The area of an image, scaled by whole pixels to fit a cell and centred in it.
/** Scales up by repeating pixels and down by averaging blocks, so that
pixel-level errors stay visible. Outside the image the cell shows fill. */
Image cropToCell(const Image& image, const irr::core::rect<irr::s32>& area, irr::u32 cellWidth,
		irr::u32 cellHeight, irr::video::SColor fill);

//! Where two frames' silhouettes agree and differ.
/** Grey where both are drawn, red where only the reference is (the test
misses it), cyan where only the test is (it draws too much), black elsewhere. */
Image silhouetteDifference(const Image& reference, irr::video::SColor referenceBackground,
		const Image& test, irr::video::SColor testBackground);

//! The same for two frames drawn over one background frame.
Image silhouetteDifference(const Image& reference, const Image& test, const Image& background);

//! Cells of equal size in rows of the given number of columns, with a gap.
Image arrangeCells(const std::vector<Image>& cells, irr::u32 columns, irr::u32 gap,
		irr::video::SColor fill);

//! The image made smaller by averaging factor x factor blocks.
Image downscale(const Image& image, irr::u32 factor);

//! The image over a grey checkerboard, so that alpha 0 shows as such.
Image overCheckerboard(const Image& image);
