#include "OwnRenderTarget.h"

#include <string>

using namespace irr;

namespace
{

//! The demo's render target keeps this name; other managers' add a number to it.
const char* const RenderTargetName = "Imposter256RTT";

//! A name no texture of the driver has: "Imposter256RTT" while free, else that and a number.
/** The number starts at the driver's texture count: with managers made one
after another that is free at once, where trying "-2", "-3", ... would look
up every name taken so far, for each manager. A taken number is passed in
steps that double, so that a run of taken ones, left by managers deleted and
made again, costs a few look-ups rather than one a name. */
io::path freeRenderTargetName(video::IVideoDriver* driver)
{
	if (!driver->findTexture(RenderTargetName))
		return RenderTargetName;
	const u32 longestStep = 1u << 16;
	u32 step = 1;
	for (u32 n = core::max_(2u, driver->getTextureCount());; n += step, step = core::min_(2 * step, longestStep))
	{
		const io::path name = (std::string(RenderTargetName) + "-" + std::to_string(n)).c_str();
		if (!driver->findTexture(name))
			return name;
	}
}

} // end anonymous namespace

OwnRenderTarget::OwnRenderTarget(IrrlichtDevice* device)
	: Driver(device->getVideoDriver()), Camera(0), RenderTarget(0)
{
	scene::ISceneManager* smgr = device->getSceneManager();
	const bool supported = Driver->queryFeature(video::EVDF_RENDER_TO_TARGET);
	io::path name;
	if (supported)
	{
		name = freeRenderTargetName(Driver);
		RenderTarget = Driver->addRenderTargetTexture(core::dimension2d<u32>(Size, Size), name, video::ECF_UNKNOWN);
	}
	if (!RenderTarget)
	{
		const std::string warning = supported
				? "ImposterManager: the driver refused the render target " + std::string(name.c_str())
						+ "; the node is always drawn as itself"
				: std::string("ImposterManager: the driver renders into no textures; "
						"the node is always drawn as itself");
		device->getLogger()->log(warning.c_str(), ELL_WARNING);
		return;
	}
	// Not made the active camera: the user's stays so, even when the scene
	// manager alone holds it, which a switch and back would free.
	Camera = smgr->addCameraSceneNode(0, core::vector3df(0.f, 0.f, 0.f), core::vector3df(0.f, 0.f, 100.f), -1, false);
	// Both kept until the destructor removes them, whatever the user clears before.
	RenderTarget->grab();
	Camera->grab();
}

OwnRenderTarget::~OwnRenderTarget()
{
	if (Camera)
	{
		Camera->remove();
		Camera->drop();
	}
	if (RenderTarget)
	{
		// The imposter that showed it is gone; the driver's reference goes, then ours.
		Driver->removeTexture(RenderTarget);
		RenderTarget->drop();
	}
}

PictureTexels OwnRenderTarget::getTexels() const
{
	PictureTexels texels;
	texels.Across = f32(Size);
	texels.Most = f32(Size);
	return texels;
}

void OwnRenderTarget::bind(video::SColor background)
{
	Driver->setRenderTarget(RenderTarget, true, true, background);
}
