#include "Readback.h"

#include <GL/gl.h>

#include <cstdlib>

using namespace irr;

Image readBackBuffer(video::IVideoDriver* driver)
{
	const core::dimension2d<u32> size = driver->getScreenSize();
	Image image;
	image.Width = size.Width;
	image.Height = size.Height;
	image.Pixels.resize(size.getArea());

	std::vector<u8> rgba(size.getArea() * 4);
	glReadBuffer(GL_BACK);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, size.Width, size.Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());

	// OpenGL's rows run from the bottom.
	for (u32 y = 0; y < size.Height; ++y)
		for (u32 x = 0; x < size.Width; ++x)
		{
			const u8* p = &rgba[((size.Height - 1 - y) * size.Width + x) * 4];
			image.Pixels[y * size.Width + x].set(p[3], p[0], p[1], p[2]);
		}
	return image;
}

Image readTexture(video::ITexture* texture)
{
	Image image;
	const core::dimension2d<u32> size = texture->getSize();
	const void* data = texture->lock(video::ETLM_READ_ONLY);
	if (!data)
		return image;

	image.Width = size.Width;
	image.Height = size.Height;
	image.Pixels.resize(size.getArea());
	const u8* row = static_cast<const u8*>(data);
	for (u32 y = 0; y < size.Height; ++y, row += texture->getPitch())
		for (u32 x = 0; x < size.Width; ++x)
			image.Pixels[y * size.Width + x].setData(row + x * 4, texture->getColorFormat());
	texture->unlock();
	return image;
}

bool writeImage(video::IVideoDriver* driver, const Image& image, const io::path& fileName)
{
	std::vector<u32> argb(image.Pixels.size());
	for (size_t i = 0; i < argb.size(); ++i)
		argb[i] = image.Pixels[i].color;
	video::IImage* file = driver->createImageFromData(video::ECF_A8R8G8B8,
			core::dimension2d<u32>(image.Width, image.Height), argb.data(), false, false);
	const bool written = driver->writeImageToFile(file, fileName);
	file->drop();
	return written;
}

bool nearColor(video::SColor a, video::SColor b, u32 tolerance)
{
	return u32(std::abs(s32(a.getRed()) - s32(b.getRed()))) <= tolerance
			&& u32(std::abs(s32(a.getGreen()) - s32(b.getGreen()))) <= tolerance
			&& u32(std::abs(s32(a.getBlue()) - s32(b.getBlue()))) <= tolerance;
}
