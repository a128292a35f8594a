/*
 * Scores how closely one frame reproduces another, and composes frames into pictures. Both
 * compareFrames overloads turn each frame into a mask of drawn pixels, told apart by a background
 * colour or a background frame, and pass the pair to compareMasks; silhouetteDifference gives the
 * same masks to maskDifference. Pixels and masks are read at one shared row-by-row index, so these
 * public functions check that sizes agree before they build any masks. The composing functions
 * return a new image and leave their input as it was, and downscale is cropToCell applied to a
 * whole image.
 */
#include "ImageCompare.h"

#include <algorithm>
#include <cstdlib>

using namespace irr;

namespace
{

//! The comparison of two frames whose drawn pixels are a and b.
FrameComparison compareMasks(const Image& reference, const Mask& a, const Image& test, const Mask& b)
{
	FrameComparison result;
	// Colour is averaged only where both frames drew, so an error of shape lowers Iou without also
	// swelling ColourError.
	const Mask both = intersectionOf(a, b);
	result.ReferencePixels = a.count();
	result.TestPixels = b.count();
	result.Iou = intersectionOverUnion(a, b);
	result.ColourError = meanColorError(reference, test, both);

	// Runs over a, not both: a reference pixel that the test left as background counts too if its
	// colour is out of tolerance, which ColourError would not show.
	u32 mismatched = 0;
	for (size_t i = 0; i < a.Bits.size(); ++i)
		mismatched += a.Bits[i] && !nearColor(reference.Pixels[i], test.Pixels[i], SilhouetteTolerance) ? 1 : 0;
	result.ColourMismatch = result.ReferencePixels ? double(mismatched) / result.ReferencePixels : 0.0;

	// Only whole blocks are visited: at a width of 10, bx takes 0 and 4, and the last two columns
	// are left out.
	const u32 block = 4;
	u32 blocks = 0;
	double blockError = 0.0;
	for (u32 by = 0; by + block <= reference.Height; by += block)
		for (u32 bx = 0; bx + block <= reference.Width; bx += block)
		{
			// The sums are signed so that opposite differences within a block cancel, which is
			// what removes fine detail. One pixel outside both drops the whole block; the break
			// leaves only the x loop, so the y loop has to test inside as well.
			s32 sum[3] = { 0, 0, 0 };
			bool inside = true;
			for (u32 y = by; y < by + block && inside; ++y)
				for (u32 x = bx; x < bx + block; ++x)
				{
					const size_t i = size_t(y) * reference.Width + x;
					if (!both.Bits[i])
					{
						inside = false;
						break;
					}
					const video::SColor p = reference.Pixels[i];
					const video::SColor q = test.Pixels[i];
					sum[0] += s32(p.getRed()) - s32(q.getRed());
					sum[1] += s32(p.getGreen()) - s32(q.getGreen());
					sum[2] += s32(p.getBlue()) - s32(q.getBlue());
				}
			if (!inside)
				continue;
			++blocks;
			// The divisor is 48, three channels of 16 pixels: red off by 3 in every pixel, with
			// green and blue equal, gives 48 / 48 = 1.
			blockError += (std::abs(sum[0]) + std::abs(sum[1]) + std::abs(sum[2]))
					/ (3.0 * block * block);
		}
	result.BlockColourError = blocks ? blockError / blocks : 0.0;
	return result;
}

//! Grey where both masks are set, red where only the reference's is, cyan where only the test's.
Image maskDifference(const Mask& a, const Mask& b)
{
	Image result;
	result.Width = a.Width;
	result.Height = a.Height;
	result.Pixels.assign(a.Bits.size(), video::SColor(255, 0, 0, 0));
	for (size_t i = 0; i < a.Bits.size(); ++i)
	{
		if (a.Bits[i] && b.Bits[i])
			result.Pixels[i].set(255, 150, 150, 150);
		else if (a.Bits[i])
			result.Pixels[i].set(255, 255, 40, 40);
		else if (b.Bits[i])
			result.Pixels[i].set(255, 0, 230, 230);
	}
	return result;
}

//! A mask of image's size with no pixel set.
Mask noPixels(const Image& image)
{
	return Mask{ image.Width, image.Height, std::vector<u8>(image.Pixels.size(), 0) };
}

bool sameSize(const Image& a, const Image& b)
{
	return a.Width == b.Width && a.Height == b.Height;
}

} // end anonymous namespace

FrameComparison compareFrames(const Image& reference, video::SColor referenceBackground,
		const Image& test, video::SColor testBackground)
{
	// Frames of different size get the default result. Its colour errors are 0 as well, so they
	// mean something only together with Iou and the pixel counts.
	if (!sameSize(reference, test))
		return FrameComparison();
	return compareMasks(reference, silhouetteMask(reference, referenceBackground, SilhouetteTolerance),
			test, silhouetteMask(test, testBackground, SilhouetteTolerance));
}

FrameComparison compareFrames(const Image& reference, const Image& test, const Image& background)
{
	if (!sameSize(reference, test) || !sameSize(reference, background))
		return FrameComparison();
	return compareMasks(reference, silhouetteMask(reference, background), test, silhouetteMask(test, background));
}

Mask silhouetteMask(const Image& image, const Image& background)
{
	return silhouetteMask(image, background, SilhouetteTolerance);
}

Image cropToCell(const Image& image, const core::rect<s32>& area, u32 cellWidth, u32 cellHeight,
		video::SColor fill)
{
	Image cell;
	cell.Width = cellWidth;
	cell.Height = cellHeight;
	// Opaque: frames read back keep the clear colour's alpha of 0.
	fill.setAlpha(255);
	cell.Pixels.assign(size_t(cellWidth) * cellHeight, fill);
	// An empty or inverted area counts as one pixel, which keeps the divisions for up from
	// dividing by zero.
	const s32 areaWidth = std::max(area.getWidth(), 1);
	const s32 areaHeight = std::max(area.getHeight(), 1);

	// Whole-pixel scales only: up by repeating, down by averaging blocks.
	const s32 up = std::max(1, std::min(s32(cellWidth) / areaWidth, s32(cellHeight) / areaHeight));
	// The smallest divisor that makes both sides fit. At most one of up and down exceeds 1, since
	// an up of 2 or more means that the area fits already. In a 100x100 cell, an area of 30x20
	// gets up 3 and shows as 90x60; one of 250x120 gets down 3 and shows as 83x40.
	s32 down = 1;
	while (areaWidth > down * s32(cellWidth) || areaHeight > down * s32(cellHeight))
		++down;
	const s32 shownWidth = areaWidth * up / down;
	const s32 shownHeight = areaHeight * up / down;
	// An odd pixel left over goes to the right or the bottom: 83 shown of 100 leaves 8 before and
	// 9 after.
	const s32 offsetX = (s32(cellWidth) - shownWidth) / 2;
	const s32 offsetY = (s32(cellHeight) - shownHeight) / 2;

	for (s32 y = 0; y < shownHeight; ++y)
		for (s32 x = 0; x < shownWidth; ++x)
		{
			u32 sum[3] = { 0, 0, 0 };
			u32 count = 0;
			for (s32 by = 0; by < down; ++by)
				for (s32 bx = 0; bx < down; ++bx)
				{
					// Within the area, up 3 maps x of 0 to 2 to column 0 and 3 to 5 to column 1;
					// down 3 makes x of 2 average columns 6 to 8.
					const s32 sx = area.UpperLeftCorner.X + (x * down) / up + bx;
					const s32 sy = area.UpperLeftCorner.Y + (y * down) / up + by;
					// Skipped pixels stay out of count, so a block across the image's edge
					// averages only the pixels it really has, and one wholly outside keeps fill.
					if (sx < 0 || sy < 0 || sx >= s32(image.Width) || sy >= s32(image.Height))
						continue;
					const video::SColor p = image.at(u32(sx), u32(sy));
					sum[0] += p.getRed();
					sum[1] += p.getGreen();
					sum[2] += p.getBlue();
					++count;
				}
			if (count)
				cell.Pixels[size_t(offsetY + y) * cellWidth + u32(offsetX + x)].set(255,
						sum[0] / count, sum[1] / count, sum[2] / count);
		}
	return cell;
}

Image silhouetteDifference(const Image& reference, video::SColor referenceBackground,
		const Image& test, video::SColor testBackground)
{
	// Sizes that differ give an all-black picture of the reference's size.
	if (!sameSize(reference, test))
		return maskDifference(noPixels(reference), noPixels(reference));
	return maskDifference(silhouetteMask(reference, referenceBackground, SilhouetteTolerance),
			silhouetteMask(test, testBackground, SilhouetteTolerance));
}

Image silhouetteDifference(const Image& reference, const Image& test, const Image& background)
{
	if (!sameSize(reference, test) || !sameSize(reference, background))
		return maskDifference(noPixels(reference), noPixels(reference));
	return maskDifference(silhouetteMask(reference, background), silhouetteMask(test, background));
}

Image arrangeCells(const std::vector<Image>& cells, u32 columns, u32 gap, video::SColor fill)
{
	Image result;
	if (cells.empty() || columns == 0)
		return result;
	const u32 cellWidth = cells.front().Width;
	const u32 cellHeight = cells.front().Height;
	// Rounded up to make room for a part-filled last row: 5 cells in 3 columns take (5 + 2) / 3 =
	// 2 rows.
	const u32 rows = u32((cells.size() + columns - 1) / columns);
	// Fewer cells than columns make a narrower sheet instead of empty columns.
	const u32 shownColumns = std::min<u32>(columns, u32(cells.size()));
	result.Width = shownColumns * cellWidth + (shownColumns - 1) * gap;
	result.Height = rows * cellHeight + (rows - 1) * gap;
	result.Pixels.assign(size_t(result.Width) * result.Height, fill);
	for (size_t c = 0; c < cells.size(); ++c)
	{
		const u32 left = u32(c % columns) * (cellWidth + gap);
		const u32 top = u32(c / columns) * (cellHeight + gap);
		// The first cell sets the grid: a larger one is cut at its right and bottom, a smaller one
		// leaves fill showing.
		for (u32 y = 0; y < std::min(cellHeight, cells[c].Height); ++y)
			for (u32 x = 0; x < std::min(cellWidth, cells[c].Width); ++x)
				result.Pixels[size_t(top + y) * result.Width + left + x] = cells[c].at(x, y);
	}
	return result;
}

Image downscale(const Image& image, u32 factor)
{
	// When factor divides both sides, cropToCell arrives at a down equal to it and leaves no
	// border: 1000x600 by 4 fills a 250x150 cell. Factor must be at least 1 and no larger than
	// either side, so that the cell has pixels.
	return cropToCell(image, core::rect<s32>(0, 0, s32(image.Width), s32(image.Height)),
			image.Width / factor, image.Height / factor, video::SColor(255, 0, 0, 0));
}

Image overCheckerboard(const Image& image)
{
	Image result = image;
	for (u32 y = 0; y < image.Height; ++y)
		for (u32 x = 0; x < image.Width; ++x)
		{
			const video::SColor p = image.at(x, y);
			const u32 board = ((x / 16 + y / 16) % 2) ? 200 : 120;
			// Colour is weighted by alpha and the board by the rest, rounded down: red 255 at
			// alpha 128 over 120 gives (32640 + 15240) / 255 = 187. The result itself is opaque.
			const u32 a = p.getAlpha();
			result.Pixels[y * image.Width + x].set(255,
					(p.getRed() * a + board * (255 - a)) / 255,
					(p.getGreen() * a + board * (255 - a)) / 255,
					(p.getBlue() * a + board * (255 - a)) / 255);
		}
	return result;
}
