/*
 * Turns what OpenGL drew into plain pixel arrays and compares them. Pictures come from the back
 * buffer or a locked texture and are stored with the top row first, so one index, y * Width + x,
 * addresses the same place in an Image and in a Mask. Masks are made by comparing colours with a
 * background, then counted, bounded, mirrored or overlapped. Functions that take two images or
 * masks walk them by one shared index and check no sizes.
 */
#include "Readback.h"

#include <GL/gl.h>

#include <cstdlib>

using namespace irr;

namespace
{

//! Reads a rectangle of the back buffer as RGBA bytes, rows from the bottom as OpenGL has them.
void readBackRGBA(s32 x, s32 bottom, u32 width, u32 height, u8* rgba)
{
	glReadBuffer(GL_BACK);
	// Rows must follow one another without gaps, as the callers' index arithmetic assumes. With an
	// alignment of 8, an odd width would leave 4 bytes of padding after each row.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(x, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

} // end anonymous namespace

Image readBackBuffer(video::IVideoDriver* driver)
{
	const core::dimension2d<u32> size = driver->getScreenSize();
	Image image;
	image.Width = size.Width;
	image.Height = size.Height;
	image.Pixels.resize(size.getArea());

	std::vector<u8> rgba(size.getArea() * 4);
	readBackRGBA(0, 0, size.Width, size.Height, rgba.data());

	// OpenGL's rows run from the bottom.
	for (u32 y = 0; y < size.Height; ++y)
		for (u32 x = 0; x < size.Width; ++x)
		{
			// With a height of 600, y = 0 takes row 599 of rgba and y = 599 takes row 0. Alpha is
			// the fourth byte read but the first argument of set.
			const u8* p = &rgba[((size.Height - 1 - y) * size.Width + x) * 4];
			image.Pixels[y * size.Width + x].set(p[3], p[0], p[1], p[2]);
		}
	return image;
}

video::SColor readBackPixel(video::IVideoDriver* driver, u32 x, u32 y)
{
	u8 rgba[4] = {};
	// The same flip for one pixel: in a window 600 high, y = 0 asks for row 599. x and y must lie
	// inside the window, as OpenGL leaves pixels outside it undefined.
	readBackRGBA(s32(x), s32(driver->getScreenSize().Height - 1 - y), 1, 1, rgba);
	return video::SColor(rgba[3], rgba[0], rgba[1], rgba[2]);
}

Image readTexture(video::ITexture* texture)
{
	Image image;
	const core::dimension2d<u32> size = texture->getSize();
	const void* data = texture->lock(video::ETLM_READ_ONLY);
	// A failed lock gives an image of 0 by 0 without pixels, so check for that before calling
	// at().
	if (!data)
		return image;

	image.Width = size.Width;
	image.Height = size.Height;
	image.Pixels.resize(size.getArea());
	const u8* row = static_cast<const u8*>(data);
	// Steps by the texture's pitch, not by Width * 4, because a locked row may be longer than its
	// visible pixels.
	for (u32 y = 0; y < size.Height; ++y, row += texture->getPitch())
		for (u32 x = 0; x < size.Width; ++x)
			image.Pixels[y * size.Width + x].setData(row + x * 4, texture->getColorFormat());
	texture->unlock();
	return image;
}

video::IImage* createImage(video::IVideoDriver* driver, const Image& image)
{
	std::vector<u32> argb(image.Pixels.size());
	for (size_t i = 0; i < argb.size(); ++i)
		argb[i] = image.Pixels[i].color;
	// Copied by the engine: the pixels need not outlive this call.
	return driver->createImageFromData(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(image.Width, image.Height), argb.data(), false, false);
}

bool writeImage(video::IVideoDriver* driver, const Image& image, const io::path& fileName)
{
	video::IImage* file = createImage(driver, image);
	const bool written = driver->writeImageToFile(file, fileName);
	file->drop();
	return written;
}

bool nearColor(video::SColor a, video::SColor b, u32 tolerance)
{
	// Signed, because 10 - 12 in u32 would wrap to a huge difference. Alpha is ignored, and a
	// difference equal to tolerance still counts as near.
	return u32(std::abs(s32(a.getRed()) - s32(b.getRed()))) <= tolerance
			&& u32(std::abs(s32(a.getGreen()) - s32(b.getGreen()))) <= tolerance
			&& u32(std::abs(s32(a.getBlue()) - s32(b.getBlue()))) <= tolerance;
}

u32 Mask::count() const
{
	u32 set = 0;
	for (u8 bit : Bits)
		set += bit ? 1 : 0;
	return set;
}

core::rect<s32> Mask::bounds() const
{
	// Starts inside out, so that the first set pixel replaces all four edges. In a 10 by 10 mask
	// with only (3, 5) set, the box becomes (3, 5) to (4, 6).
	core::rect<s32> box(s32(Width), s32(Height), 0, 0);
	for (u32 y = 0; y < Height; ++y)
		for (u32 x = 0; x < Width; ++x)
			if (at(x, y))
			{
				box.UpperLeftCorner.X = core::min_(box.UpperLeftCorner.X, s32(x));
				box.UpperLeftCorner.Y = core::min_(box.UpperLeftCorner.Y, s32(y));
				box.LowerRightCorner.X = core::max_(box.LowerRightCorner.X, s32(x) + 1);
				box.LowerRightCorner.Y = core::max_(box.LowerRightCorner.Y, s32(y) + 1);
			}
	// Still inside out means that no pixel was set.
	if (!box.isValid())
		return core::rect<s32>(0, 0, 0, 0);
	return box;
}

Mask silhouetteMask(const Image& image, video::SColor background, u32 tolerance)
{
	Mask mask;
	mask.Width = image.Width;
	mask.Height = image.Height;
	mask.Bits.resize(image.Pixels.size());
	for (size_t i = 0; i < image.Pixels.size(); ++i)
		mask.Bits[i] = nearColor(image.Pixels[i], background, tolerance) ? 0 : 1;
	return mask;
}

Mask silhouetteMask(const Image& image, const Image& background, u32 tolerance)
{
	Mask mask;
	mask.Width = image.Width;
	mask.Height = image.Height;
	mask.Bits.resize(image.Pixels.size());
	for (size_t i = 0; i < image.Pixels.size(); ++i)
		mask.Bits[i] = nearColor(image.Pixels[i], background.Pixels[i], tolerance) ? 0 : 1;
	return mask;
}

Image crop(const Image& image, const core::rect<s32>& area)
{
	Image part;
	part.Width = u32(area.getWidth());
	part.Height = u32(area.getHeight());
	// Row by row, left to right, so that the pushed pixels land in the order at() expects.
	for (s32 y = area.UpperLeftCorner.Y; y < area.LowerRightCorner.Y; ++y)
		for (s32 x = area.UpperLeftCorner.X; x < area.LowerRightCorner.X; ++x)
			part.Pixels.push_back(image.at(u32(x), u32(y)));
	return part;
}

Mask intersectionOf(const Mask& a, const Mask& b)
{
	Mask both = a;
	for (size_t i = 0; i < both.Bits.size(); ++i)
		both.Bits[i] = (a.Bits[i] && b.Bits[i]) ? 1 : 0;
	return both;
}

f32 intersectionOverUnion(const Mask& a, const Mask& b)
{
	u32 both = 0;
	u32 either = 0;
	for (size_t i = 0; i < a.Bits.size(); ++i)
	{
		both += (a.Bits[i] && b.Bits[i]) ? 1 : 0;
		either += (a.Bits[i] || b.Bits[i]) ? 1 : 0;
	}
	// Two masks of 3 pixels sharing 2 have 4 in either, which gives 0.5. The test avoids dividing
	// by zero when both are empty.
	return either ? f32(both) / f32(either) : 0.f;
}

namespace
{

//! The mask with the pixels inside its bounds() mapped through a mirror of x, y or both.
Mask mirroredInBounds(const Mask& mask, bool flipX, bool flipY)
{
	const core::rect<s32> box = mask.bounds();
	Mask turned = mask;
	for (s32 y = box.UpperLeftCorner.Y; y < box.LowerRightCorner.Y; ++y)
		for (s32 x = box.UpperLeftCorner.X; x < box.LowerRightCorner.X; ++x)
		{
			// The lower right edge is exclusive, hence the - 1: in a box from 2 to 6, x = 2 reads
			// column 5 and x = 5 reads column 2.
			const s32 fromX = flipX ? box.UpperLeftCorner.X + box.LowerRightCorner.X - 1 - x : x;
			const s32 fromY = flipY ? box.UpperLeftCorner.Y + box.LowerRightCorner.Y - 1 - y : y;
			// Reads from the untouched mask, since turned already holds overwritten pixels by the
			// second half of the box.
			turned.Bits[y * mask.Width + x] = mask.Bits[fromY * mask.Width + fromX];
		}
	return turned;
}

} // end anonymous namespace

Mask flippedVertically(const Mask& mask)
{
	return mirroredInBounds(mask, false, true);
}

Mask mirroredHorizontally(const Mask& mask)
{
	return mirroredInBounds(mask, true, false);
}

f32 meanColorError(const Image& a, const Image& b, const Mask& where)
{
	f64 sum = 0.0;
	u32 pixels = 0;
	for (size_t i = 0; i < where.Bits.size(); ++i)
		if (where.Bits[i])
		{
			const video::SColor p = a.Pixels[i];
			const video::SColor q = b.Pixels[i];
			// One pixel adds the mean of its three channels: differences of 3, 0 and 6 add 3.0.
			sum += (std::abs(s32(p.getRed()) - s32(q.getRed()))
					+ std::abs(s32(p.getGreen()) - s32(q.getGreen()))
					+ std::abs(s32(p.getBlue()) - s32(q.getBlue()))) / 3.0;
			++pixels;
		}
	return pixels ? f32(sum / pixels) : 0.f;
}
