#include "City.h"

#include <cmath>

#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>

#include "DemoScene.h"

using namespace irr;

namespace
{

//! A number in [0, 1) that depends only on the building and on which variation it is.
/** A small integer hash: the same city on every machine and in every run. */
f32 variation(u32 building, u32 which)
{
	u32 h = building * 0x9E3779B1u + which * 0x85EBCA77u + 0x165667B1u;
	h ^= h >> 15;
	h *= 0x2C1B3C6Du;
	h ^= h >> 12;
	h *= 0x297A2D39u;
	h ^= h >> 15;
	return f32(h >> 8) / f32(1u << 24);
}

} // end anonymous namespace

City::City(E_PICTURE_STORE store)
	: Store(store), Budget(0), Atlas(0), Columns(0), Rows(0), SceneManager(0)
{
}

City::~City()
{
	for (ImposterManager* manager : Managers)
		delete manager;
	delete Budget;
}

bool City::build(IrrlichtDevice* device, u32 buildings, std::string* problem)
{
	scene::ISceneManager* smgr = device->getSceneManager();
	SceneManager = smgr;
	scene::IAnimatedMesh* mesh = loadDemoMesh(smgr, problem);
	if (!mesh)
		return false;
	if (!Budget)
	{
		Atlas = Store == EPS_ATLAS ? new ImposterAtlas(device) : 0;
		Budget = Atlas ? Atlas : new CaptureBudget;
	}

	Columns = core::max_(1u, u32(std::ceil(std::sqrt(f64(buildings)))));
	Rows = (buildings + Columns - 1) / Columns;
	for (u32 i = 0; i < buildings; ++i)
	{
		const core::vector3df position((f32(i % Columns) - 0.5f * f32(Columns - 1)) * CitySpacing,
				0.f, f32(i / Columns) * CitySpacing);
		const core::vector3df turn(0.f, 360.f * variation(i, 0), 0.f);
		const f32 size = 0.7f + 0.4f * variation(i, 1);
		const f32 height = 0.6f + 0.9f * variation(i, 2);
		scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, 0, -1, position, turn,
				core::vector3df(size, size * height, size), false);
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		// Culled by the view's planes, as its manager judges it: the default
		// test against the frustum's bounding box would draw a far building
		// beside the view, which no picture replaces, as its full mesh.
		node->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
		// Where it stands from the first frame on, not at the origin until drawn.
		node->updateAbsolutePosition();
		Buildings.push_back(node);

		ImposterManager* manager = new ImposterManager(device, Budget);
		manager->setCaptureClearColor(CityClearColor);
		manager->addNode(node);
		Managers.push_back(manager);
	}
	return true;
}

void City::update()
{
	Budget->beginFrame();
	for (ImposterManager* manager : Managers)
		manager->update();
	Budget->captureQueued();
}

u32 City::getMeshCount() const
{
	u32 count = 0;
	for (scene::IMeshSceneNode* node : Buildings)
		count += node->isVisible() ? 1 : 0;
	return count;
}

u32 City::getImposterCount() const
{
	u32 count = 0;
	for (ImposterManager* manager : Managers)
		count += manager->getImposter() && manager->getImposter()->isVisible() ? 1 : 0;
	return count;
}

u32 City::getDrawnMeshCount() const
{
	u32 count = 0;
	for (scene::IMeshSceneNode* node : Buildings)
		count += node->isVisible() && !SceneManager->isCulled(node) ? 1 : 0;
	return count;
}

u32 City::getDrawnImposterCount() const
{
	u32 count = 0;
	for (ImposterManager* manager : Managers)
	{
		Imposter* imposter = manager->getImposter();
		count += imposter && imposter->isVisible() && !SceneManager->isCulled(imposter) ? 1 : 0;
	}
	return count;
}

u32 City::getBuildingsWithoutRenderTarget() const
{
	u32 count = 0;
	for (ImposterManager* manager : Managers)
		count += manager->hasRenderTarget() ? 0 : 1;
	return count;
}

core::vector3df City::getCentre() const
{
	return core::vector3df(0.f, 0.f, 0.5f * f32(Rows - 1) * CitySpacing);
}

core::vector2df City::getExtent() const
{
	return core::vector2df(f32(Columns - 1) * CitySpacing, f32(Rows - 1) * CitySpacing);
}

core::vector3df City::getStartPosition() const
{
	return core::vector3df(0.f, 3000.f, -6000.f);
}

core::vector3df City::getStartTarget() const
{
	return getCentre() + core::vector3df(0.f, 1000.f, 0.f);
}
