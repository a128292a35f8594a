#include "ImposterAtlas.h"

#include <algorithm>
#include <string>

#include "AtlasTile.h"
#include "ImposterManager.h"
#include "ImposterPage.h"

using namespace irr;

ImposterAtlas::ImposterAtlas(IrrlichtDevice* device, u32 pageSize)
	: Device(device), Driver(device->getVideoDriver()), SceneManager(device->getSceneManager()),
	  Logger(device->getLogger()),
	  PageSize(core::clamp(pageSize / ImposterPage::LargestTile, 1u, MostPageSize / ImposterPage::LargestTile)
			* ImposterPage::LargestTile),
	  CaptureCamera(0), Evictions(0), PageRefused(false)
{
	Device->grab();
	// A capture clears its tile through OpenGL itself.
	if (Driver->getDriverType() != video::EDT_OPENGL || !Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
	{
		Logger->log("ImposterAtlas: the driver is not OpenGL rendering into textures; "
				"every node is drawn as itself", ELL_WARNING);
		return;
	}
	// The engine makes a new camera the active one; the user's comes back.
	scene::ICameraSceneNode* userCamera = SceneManager->getActiveCamera();
	CaptureCamera = SceneManager->addCameraSceneNode(0, core::vector3df(0.f, 0.f, 0.f),
			core::vector3df(0.f, 0.f, 100.f), -1, false);
	SceneManager->setActiveCamera(userCamera);
	CaptureCamera->grab();
}

ImposterAtlas::~ImposterAtlas()
{
	// Managers left give their tiles back, and their imposters leave the pages.
	detachMembers();
	for (ImposterPage* page : Pages)
	{
		page->remove();
		Driver->removeTexture(page->getTexture());
		page->drop();
	}
	if (CaptureCamera)
	{
		CaptureCamera->remove();
		CaptureCamera->drop();
	}
	Device->drop();
}

u32 ImposterAtlas::getTileCount() const
{
	u32 tiles = 0;
	for (const ImposterPage* page : Pages)
		tiles += page->getTileCount();
	return tiles;
}

u64 ImposterAtlas::getTileBytes() const
{
	u64 texels = 0;
	for (const ImposterPage* page : Pages)
		texels += page->getTexelsInUse();
	return 4 * texels;
}

u32 ImposterAtlas::getDrawCount() const
{
	u32 draws = 0;
	for (const ImposterPage* page : Pages)
		draws += page->getDrawCount();
	return draws;
}

ImposterPage* ImposterAtlas::takeTile(AtlasTile* lease, u32 texels, core::rect<s32>& tile)
{
	// Free room first, then room taken back from nodes long unseen, then a new page.
	ImposterPage* page = allocate(texels, tile);
	if (!page && evictStale())
		page = allocate(texels, tile);
	if (!page && addPage())
		page = allocate(texels, tile);
	if (page)
		Holders.push_back(lease);
	return page;
}

ImposterPage* ImposterAtlas::allocate(u32 texels, core::rect<s32>& tile)
{
	for (ImposterPage* page : Pages)
		if (page->allocate(texels, tile))
			return page;
	return 0;
}

void ImposterAtlas::giveBack(AtlasTile* lease, ImposterPage* page, const core::rect<s32>& tile)
{
	page->release(tile);
	// The last holder takes the place of the one that leaves.
	const auto at = std::find(Holders.begin(), Holders.end(), lease);
	*at = Holders.back();
	Holders.pop_back();
}

void ImposterAtlas::keepInScene(ImposterPage* page)
{
	if (!page->getParent())
		SceneManager->getRootSceneNode()->addChild(page);
}

bool ImposterAtlas::evictStale()
{
	// From the back: a holder that leaves is replaced by one already looked at.
	const u32 evictionsBefore = Evictions;
	for (u32 i = u32(Holders.size()); i-- > 0;)
		if (getMembers().isUnwanted(Holders[i]->getMember(), getFrame(), EvictAfterFrames))
		{
			Holders[i]->getHolder()->dropPicture();
			++Evictions;
		}
	return Evictions != evictionsBefore;
}

ImposterPage* ImposterAtlas::addPage()
{
	// A name no texture of the driver has yet.
	io::path name;
	for (u32 n = Driver->getTextureCount();; ++n)
	{
		name = ("ImposterAtlasPage-" + std::to_string(n)).c_str();
		if (!Driver->findTexture(name))
			break;
	}
	video::ITexture* texture = Driver->addRenderTargetTexture(core::dimension2du(PageSize, PageSize),
			name, video::ECF_A8R8G8B8);
	if (!texture)
	{
		if (!PageRefused)
			Logger->log(("ImposterAtlas: the driver refused the render target " + std::string(name.c_str())
					+ "; nodes without a picture are drawn as themselves").c_str(), ELL_WARNING);
		PageRefused = true;
		return 0;
	}
	ImposterPage* page = new ImposterPage(texture, SceneManager->getRootSceneNode(), SceneManager);
	Pages.push_back(page);
	return page;
}
