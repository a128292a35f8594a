#include "City.h"

#include <chrono>
#include <cmath>

#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>
#include <imposter/ImposterPage.h>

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

//! Where the lit city's sun stands at the start, degrees about the vertical: behind the
//! start camera's left shoulder, so that the walls it first sees are lit.
const f32 SunStartTurn = 30.f;

//! A vane: a bar this long, wide and thick, turning about its middle above the roof's front edge.
const core::vector3df VaneSize(1400.f, 160.f, 60.f);
const video::SColor VaneColor(255, 235, 232, 222);

//! A rotation animator turning by degreesPerSecond about axis; the engine's takes degrees a 10 ms.
scene::ISceneNodeAnimator* createTurn(scene::ISceneManager* smgr, const core::vector3df& axis,
		f32 degreesPerSecond)
{
	return smgr->createRotationAnimator(axis * (degreesPerSecond / 100.f));
}

} // end anonymous namespace

City::City(E_PICTURE_STORE store)
	: Store(store), Lit(false), Vanes(false), SunMoving(false), Budget(0), Atlas(0), Sun(0), Ground(0),
	  Columns(0), Rows(0), SceneManager(0), UpdateMilliseconds(0.0)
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
		// Lit, the loader's materials keep the mesh's colours: its vertex colours
		// are the diffuse ones, its ambient colours the file's. Each building
		// is scaled its own way, which would scale its normals too.
		node->setMaterialFlag(video::EMF_LIGHTING, Lit);
		node->setMaterialFlag(video::EMF_NORMALIZE_NORMALS, Lit);
		// Culled by the view's planes, as its manager judges it: the default
		// test against the frustum's bounding box would draw a far building
		// beside the view, which no picture replaces, as its full mesh.
		node->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
		// Where it stands from the first frame on, not at the origin until drawn.
		node->updateAbsolutePosition();
		Buildings.push_back(node);
		if (Vanes && variation(i, 3) * f32(CityVaneEvery) < 1.f)
			addVane(node);

		ImposterManager* manager = new ImposterManager(device, Budget);
		manager->setCaptureClearColor(CityClearColor);
		manager->addNode(node);
		Managers.push_back(manager);
	}
	if (Lit)
		addSunAndGround();
	return true;
}

void City::addSunAndGround()
{
	// High above the grid's centre: a directional light shines from no
	// place, but the scene sorts its lights by their distance from the eye.
	Sun = SceneManager->addLightSceneNode(0, getCentre() + core::vector3df(0.f, 100000.f, 0.f),
			CitySunColor);
	Sun->setLightType(video::ELT_DIRECTIONAL);
	// The light shines along its turned +Z: turned down by the elevation.
	Sun->setRotation(core::vector3df(CitySunElevation, SunStartTurn, 0.f));
	// Where it stands from the first frame on: the first pictures, taken
	// before any drawAll, are lit by the light's absolute transformation.
	Sun->updateAbsolutePosition();
	SceneManager->setAmbientLight(CityAmbientColor);

	// One flat square under the grid, reaching far beyond it on every side;
	// the sun, a directional light, lights every point of it alike.
	const core::vector2df extent = getExtent();
	const f32 side = core::max_(extent.X, extent.Y) + 2.f * CityGroundMargin;
	scene::IMesh* mesh = SceneManager->getGeometryCreator()->createPlaneMesh(core::dimension2df(side, side));
	Ground = SceneManager->addMeshSceneNode(mesh, 0, -1, getCentre());
	mesh->drop();
	video::SMaterial& material = Ground->getMaterial(0);
	material.Lighting = true;
	// The material's colours, not the plane's white vertices.
	material.ColorMaterial = video::ECM_NONE;
	material.AmbientColor = CityGroundColor;
	material.DiffuseColor = CityGroundColor;
}

void City::addVane(scene::IMeshSceneNode* building)
{
	// A holder at the roof's front edge undoes the building's own scale, so
	// that the vane turns as a rigid bar, not stretched by it as it turns.
	const core::aabbox3df& box = building->getBoundingBox();
	const core::vector3df& scale = building->getScale();
	scene::ISceneNode* holder = SceneManager->addEmptySceneNode(building);
	holder->setPosition(core::vector3df(0.f, box.MaxEdge.Y, box.MinEdge.Z));
	holder->setScale(core::vector3df(1.f / scale.X, 1.f / scale.Y, 1.f / scale.Z));

	scene::IMesh* mesh = SceneManager->getGeometryCreator()->createCubeMesh(VaneSize);
	SceneManager->getMeshManipulator()->setVertexColors(mesh, VaneColor);
	scene::IMeshSceneNode* vane = SceneManager->addMeshSceneNode(mesh, holder, -1,
			core::vector3df(0.f, 0.5f * VaneSize.X, 0.f));
	mesh->drop();
	vane->setMaterialFlag(video::EMF_LIGHTING, Lit);
	vane->getMaterial(0).ColorMaterial = video::ECM_DIFFUSE_AND_AMBIENT;
	holder->updateAbsolutePosition();
	vane->updateAbsolutePosition();
	VaneNodes.push_back(vane);
}

void City::setSunMoving(bool moving)
{
	if (!Sun || moving == SunMoving)
		return;
	SunMoving = moving;
	if (!moving)
	{
		Sun->removeAnimators();
		return;
	}
	scene::ISceneNodeAnimator* turn = createTurn(SceneManager, core::vector3df(0.f, 1.f, 0.f), CitySunTurnSpeed);
	Sun->addAnimator(turn);
	turn->drop();
}

void City::setVanesTurning(bool turning)
{
	for (scene::IMeshSceneNode* vane : VaneNodes)
	{
		vane->removeAnimators();
		if (!turning)
			continue;
		scene::ISceneNodeAnimator* turn = createTurn(SceneManager, core::vector3df(0.f, 0.f, 1.f), CityVaneTurnSpeed);
		vane->addAnimator(turn);
		turn->drop();
	}
}

void City::update()
{
	Budget->beginFrame();
	const auto start = std::chrono::steady_clock::now();
	Budget->updateManagers();
	UpdateMilliseconds = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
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
	// An atlas's quads are culled by their pages, which count them.
	if (Atlas)
	{
		for (u32 i = 0; i < Atlas->getPageCount(); ++i)
			count += Atlas->getPage(i)->getQuadsDrawn();
		return count;
	}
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
