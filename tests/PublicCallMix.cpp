// Random mixes of the public calls a user's program makes, in its frame loop,
// on the real OpenGL driver: managers, budgets and atlases made and deleted in
// any order, nodes and cameras changed at any point of a frame. Each sequence
// comes from a fixed seed and is the same on every run; a sequence passes
// when it runs to its end, and it is meant for the sanitized build, where a
// use of freed memory or a null pointer ends it.
//
// IMPOSTER_MIX_FRAMES sets the frames of a sequence (1200 by default).
// IMPOSTER_MIX_AVOID_KNOWN_CRASHES=1 leaves out the calls that ended every
// sequence when this program was written, so that the rest of the mix can
// still be run: a store's managers used after the store was deleted, the
// device dropped before the managers, the node or the camera set to none or
// the scene cleared between the updates and the captures, and the active
// camera taken out of the scene.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>

#include "OpenGLDeviceTest.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

::testing::Environment* const Keeper = ::testing::AddGlobalTestEnvironment(new KeepDisplay);

//! A small window: the mix is about the calls, and a capture clears the whole window again.
const core::dimension2du WindowSize(320, 240);
const core::rect<s32> Window(0, 0, 320, 240);
const core::rect<s32> LeftHalf(0, 0, 160, 240);
const core::rect<s32> Minimap(200, 0, 320, 90);

//! An OpenGL device of that size.
IrrlichtDevice* createMixDevice()
{
	return createTestDevice(video::EDT_OPENGL, WindowSize);
}

u32 framesPerSequence()
{
	const char* frames = std::getenv("IMPOSTER_MIX_FRAMES");
	return frames ? u32(std::strtoul(frames, nullptr, 10)) : 1200u;
}

bool avoidKnownCrashes()
{
	const char* avoid = std::getenv("IMPOSTER_MIX_AVOID_KNOWN_CRASHES");
	return avoid && std::string(avoid) == "1";
}

//! Which store a manager was made with.
enum class StoreKind
{
	None,
	Budget,
	Atlas,
	//! Made with a budget or an atlas that the user has deleted since.
	Deleted
};

struct HeldManager
{
	ImposterManager* Manager;
	StoreKind Store;
	//! The node last handed to it, as the user remembers it.
	scene::ISceneNode* Node;
};

const u32 CubeCount = 6;
//! Cubes from this one on may also become children of the first ones; they never have children.
const u32 FirstChildCube = 3;
const u32 MaxManagers = 6;

//! One seeded sequence of a user's frames and calls.
class CallMix
{
public:
	explicit CallMix(u32 seed) : Rng(seed), AvoidKnownCrashes(avoidKnownCrashes()) {}

	bool build()
	{
		Device = createMixDevice();
		if (!Device)
			return false;
		// The clock stopped first: the mix sets the time itself.
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(1000);
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		for (u32 i = 0; i < 2; ++i)
		{
			Groups.push_back(Smgr->addEmptySceneNode(0, -1));
			Groups.back()->setPosition(core::vector3df(between(-2000.f, 2000.f), 0.f, between(-2000.f, 2000.f)));
			Groups.back()->grab();
		}
		for (u32 i = 0; i < CubeCount; ++i)
		{
			scene::IMeshSceneNode* cube = Smgr->addCubeSceneNode(between(300.f, 1500.f), 0, -1,
					core::vector3df(between(-3000.f, 3000.f), between(-500.f, 500.f), between(-3000.f, 3000.f)));
			Smgr->getMeshManipulator()->setVertexColors(cube->getMesh(),
					video::SColor(255, pick(256), pick(256), pick(256)));
			cube->setMaterialFlag(video::EMF_LIGHTING, false);
			// Held here too, so that a cube taken out of the scene can come back.
			cube->grab();
			Cubes.push_back(cube);
		}
		makeCamera(true);
		makeCamera(false);
		return true;
	}

	void run(u32 frames)
	{
		for (u32 n = 0; n < frames; ++n)
			frame();
	}

	//! Gives back everything, in an order of the seed's choosing.
	void finish()
	{
		const bool deviceFirst = !AvoidKnownCrashes && chance(0.2);
		if (deviceFirst)
		{
			dropOwnHolds();
			Device->closeDevice();
			Device->drop();
			Device = nullptr;
		}
		while (!Managers.empty() || Budget || Atlas)
		{
			const u32 choice = pick(u32(Managers.size()) + 2);
			if (choice < Managers.size())
				deleteManager(choice);
			else if (choice == Managers.size() && Budget && (!AvoidKnownCrashes || !hasManagers(StoreKind::Budget)))
				deleteBudget();
			else if (Atlas && (!AvoidKnownCrashes || !hasManagers(StoreKind::Atlas)))
				deleteAtlas();
		}
		if (!deviceFirst)
		{
			dropOwnHolds();
			Device->drop();
			Device = nullptr;
		}
	}

private:
	u32 pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(Rng); }
	bool chance(f64 p) { return std::bernoulli_distribution(p)(Rng); }
	f32 between(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(Rng); }

	core::vector3df somewhere(f32 fromCube, f32 toCube)
	{
		core::vector3df direction(between(-1.f, 1.f), between(-0.5f, 1.f), between(-1.f, 1.f));
		if (direction.getLengthSQ() < 0.01f)
			direction.set(0.f, 0.f, -1.f);
		return Cubes[pick(CubeCount)]->getAbsolutePosition() + direction.normalize() * between(fromCube, toCube);
	}

	bool hasManagers(StoreKind store) const
	{
		for (const HeldManager& held : Managers)
			if (held.Store == store)
				return true;
		return false;
	}

	//! One frame of the user's loop, with calls of the seed's choosing at any point of it.
	void frame()
	{
		if (chance(0.03))
			Timer->setTime(Timer->getTime() + pick(20000));
		else if (chance(0.01))
			Timer->setTime(Timer->getTime() - pick(Timer->getTime() + 1));
		else
			Timer->setTime(Timer->getTime() + 16);
		Driver->beginScene(true, true, video::SColor(255, 30, 30, 60));
		const bool halfView = chance(0.05);
		if (halfView)
			Driver->setViewPort(LeftHalf);
		for (u32 k = pick(3); k > 0; --k)
			act(false);
		if (Budget && chance(0.95))
			Budget->beginFrame();
		if (Atlas && chance(0.95))
			Atlas->beginFrame();
		for (u32 i = 0; i < Managers.size(); ++i)
		{
			if (chance(0.97) && (Managers[i].Store != StoreKind::Deleted || !AvoidKnownCrashes))
				Managers[i].Manager->update();
		}
		// Between the updates and the captures.
		if (chance(0.15))
			act(true);
		if (Budget && chance(0.95))
			Budget->captureQueued();
		if (Atlas && chance(0.95))
			Atlas->captureQueued();
		Smgr->drawAll();
		// A second view of the frame through another camera, with no update.
		if (chance(0.05) && !Cameras.empty())
		{
			// Held meanwhile: the scene manager may be the only one that holds it.
			scene::ICameraSceneNode* main = Smgr->getActiveCamera();
			if (main)
				main->grab();
			Driver->setViewPort(Minimap);
			Smgr->setActiveCamera(Cameras[pick(u32(Cameras.size()))]);
			Smgr->drawAll();
			Smgr->setActiveCamera(main);
			if (main)
				main->drop();
			Driver->setViewPort(Window);
		}
		if (halfView)
			Driver->setViewPort(Window);
		Driver->endScene();
	}

	//! One call of the seed's choosing; some are left out between the updates and the captures.
	void act(bool beforeCaptures)
	{
		switch (pick(22))
		{
		case 0:
		case 1:
			moveCamera(beforeCaptures);
			break;
		case 2:
			if (Smgr->getActiveCamera())
				Smgr->getActiveCamera()->setTarget(somewhere(0.f, 3000.f));
			break;
		case 3:
			chooseCamera(beforeCaptures);
			break;
		case 4:
			makeCamera(chance(0.5));
			break;
		case 5:
			removeCamera();
			break;
		case 6:
		case 7:
			addNode(beforeCaptures);
			break;
		case 8:
			if (!Managers.empty())
			{
				HeldManager& held = Managers[pick(u32(Managers.size()))];
				scene::ISceneNode* node = chance(0.1) ? nullptr : Cubes[pick(CubeCount)];
				held.Manager->createImposter(node);
				if (node)
					held.Node = node;
			}
			break;
		case 9:
			if (!Managers.empty())
			{
				ImposterManager* manager = Managers[pick(u32(Managers.size()))].Manager;
				const u32 which = pick(3);
				Imposter* imposter = which == 0 ? manager->getImposter()
						: which == 1 ? nullptr : Managers[pick(u32(Managers.size()))].Manager->getImposter();
				manager->refreshImposter(imposter);
			}
			break;
		case 10:
			Cubes[pick(CubeCount)]->setVisible(chance(0.6));
			break;
		case 11:
			reparent();
			break;
		case 12:
		{
			scene::ISceneNode* cube = Cubes[pick(CubeCount)];
			if (cube->getParent())
				cube->remove();
			else
				(chance(0.5) ? Smgr->getRootSceneNode() : Groups[pick(2)])->addChild(cube);
			break;
		}
		case 13:
		case 14:
			if (Managers.size() < MaxManagers)
				makeManager();
			break;
		case 15:
			if (!Managers.empty())
				deleteManager(pick(u32(Managers.size())));
			break;
		case 16:
			makeOrDeleteStore();
			break;
		case 17:
			if (!Managers.empty())
				Managers[pick(u32(Managers.size()))].Manager->setCaptureClearColor(
						video::SColor(pick(256), pick(256), pick(256), pick(256)));
			break;
		case 18:
			if (!Managers.empty())
				Managers[pick(u32(Managers.size()))].Manager->getPictureError();
			break;
		case 19:
			Groups[pick(2)]->setVisible(chance(0.7));
			break;
		case 20:
			if (chance(0.1) && !(AvoidKnownCrashes && beforeCaptures))
				clearScene();
			break;
		case 21:
			limitStore();
			break;
		}
	}

	void moveCamera(bool beforeCaptures)
	{
		scene::ICameraSceneNode* camera = Smgr->getActiveCamera();
		if (!camera)
			return;
		// Near or far, and sometimes left unrendered until the scene draws it.
		camera->setPosition(chance(0.5) ? somewhere(600.f, 4500.f) : somewhere(5500.f, 20000.f));
		camera->setTarget(somewhere(0.f, 1500.f));
		if (!beforeCaptures && chance(0.5))
			refreshCamera(camera);
	}

	void makeCamera(bool makeActive)
	{
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0, somewhere(5500.f, 15000.f),
				somewhere(0.f, 1000.f), -1, makeActive);
		camera->setFarValue(chance(0.8) ? 50000.f : 8000.f);
		if (chance(0.1))
			camera->setNearValue(between(1.f, 2000.f));
		Cameras.push_back(camera);
	}

	void chooseCamera(bool beforeCaptures)
	{
		const u32 choice = pick(u32(Cameras.size()) + 1);
		if (choice < Cameras.size())
			Smgr->setActiveCamera(Cameras[choice]);
		else if (!(AvoidKnownCrashes && beforeCaptures))
			Smgr->setActiveCamera(0);
	}

	//! Takes a camera out of the scene; the scene manager still holds it while it is the active one.
	void removeCamera()
	{
		if (Cameras.empty())
			return;
		const u32 which = pick(u32(Cameras.size()));
		if (AvoidKnownCrashes && Cameras[which] == Smgr->getActiveCamera())
			return;
		Cameras[which]->remove();
		Cameras.erase(Cameras.begin() + which);
	}

	void addNode(bool beforeCaptures)
	{
		if (Managers.empty())
			return;
		HeldManager& held = Managers[pick(u32(Managers.size()))];
		const u32 choice = pick(5);
		scene::ISceneNode* node = choice == 0 ? nullptr : choice == 1 ? held.Node : Cubes[pick(CubeCount)];
		if (!node && AvoidKnownCrashes && beforeCaptures)
			return;
		held.Manager->addNode(node);
		held.Node = node;
	}

	//! Under the root or a group; a child cube under one of the first cubes too. No cycles.
	void reparent()
	{
		const u32 which = pick(CubeCount);
		const u32 choice = pick(which >= FirstChildCube ? 4 : 3);
		scene::ISceneNode* parent = choice == 0 ? Smgr->getRootSceneNode()
				: choice < 3 ? Groups[choice - 1] : Cubes[pick(FirstChildCube)];
		parent->addChild(Cubes[which]);
	}

	void makeManager()
	{
		const u32 choice = pick(3);
		CaptureBudget* store = choice == 1 ? Budget : choice == 2 ? static_cast<CaptureBudget*>(Atlas) : nullptr;
		const StoreKind kind = !store ? StoreKind::None : choice == 1 ? StoreKind::Budget : StoreKind::Atlas;
		ImposterManager* manager = new ImposterManager(Device, store);
		scene::ISceneNode* node = Cubes[pick(CubeCount)];
		manager->addNode(node);
		if (chance(0.7))
			manager->setCaptureClearColor(video::SColor(0, 30, 30, 60));
		Managers.push_back({ manager, kind, node });
	}

	void deleteManager(u32 which)
	{
		delete Managers[which].Manager;
		Managers.erase(Managers.begin() + which);
	}

	void makeOrDeleteStore()
	{
		if (chance(0.5))
		{
			if (!Budget)
			{
				Budget = new CaptureBudget;
				// The steady clock would make the captures depend on the machine.
				Budget->setTimeLimit(0.f);
			}
			else
				deleteBudget();
		}
		else
		{
			if (!Atlas)
			{
				Atlas = new ImposterAtlas(Device, chance(0.5) ? 256 : 512);
				Atlas->setTimeLimit(0.f);
			}
			else
				deleteAtlas();
		}
	}

	void limitStore()
	{
		CaptureBudget* store = chance(0.5) ? Budget : static_cast<CaptureBudget*>(Atlas);
		if (!store)
			return;
		switch (pick(3))
		{
		case 0:
			store->setCaptureLimit(pick(3));
			break;
		case 1:
			store->setOrder(chance(0.5) ? CaptureBudget::ECO_LARGEST_ERROR : CaptureBudget::ECO_OLDEST_FIRST);
			break;
		case 2:
			store->setErrorThreshold(between(0.5f, 4.f));
			break;
		}
	}

	//! Deletes a store; its managers are deleted first when the known crashes are avoided.
	void deleteStore(StoreKind kind)
	{
		for (u32 i = u32(Managers.size()); i-- > 0;)
		{
			if (Managers[i].Store != kind)
				continue;
			if (AvoidKnownCrashes)
				deleteManager(i);
			else
				Managers[i].Store = StoreKind::Deleted;
		}
	}

	void deleteBudget()
	{
		deleteStore(StoreKind::Budget);
		delete Budget;
		Budget = nullptr;
	}

	void deleteAtlas()
	{
		deleteStore(StoreKind::Atlas);
		delete Atlas;
		Atlas = nullptr;
	}

	//! Everything leaves the scene; the user puts the groups and cubes back and makes a camera.
	void clearScene()
	{
		Smgr->clear();
		// The cameras that were not active are gone with the scene.
		Cameras.clear();
		for (scene::ISceneNode* group : Groups)
			Smgr->getRootSceneNode()->addChild(group);
		for (scene::ISceneNode* cube : Cubes)
			(chance(0.5) ? Smgr->getRootSceneNode() : Groups[pick(2)])->addChild(cube);
		makeCamera(true);
	}

	void dropOwnHolds()
	{
		for (scene::ISceneNode* cube : Cubes)
			cube->drop();
		for (scene::ISceneNode* group : Groups)
			group->drop();
		Cubes.clear();
		Groups.clear();
	}

	std::mt19937 Rng;
	const bool AvoidKnownCrashes;
	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	//! Held by this sequence as well as by their parents.
	std::vector<scene::ISceneNode*> Groups;
	std::vector<scene::ISceneNode*> Cubes;
	//! The cameras in the scene; not held.
	std::vector<scene::ICameraSceneNode*> Cameras;
	std::vector<HeldManager> Managers;
	CaptureBudget* Budget = nullptr;
	ImposterAtlas* Atlas = nullptr;
};

class PublicCallMixTest : public ::testing::TestWithParam<u32>
{
};

TEST_P(PublicCallMixTest, RunsToTheEnd)
{
	CallMix mix(GetParam());
	ASSERT_TRUE(mix.build()) << "no OpenGL window; is a display (Xvfb) running?";
	mix.run(framesPerSequence());
	mix.finish();
}

INSTANTIATE_TEST_SUITE_P(Seeds, PublicCallMixTest, ::testing::Range(1u, 21u),
		[](const ::testing::TestParamInfo<u32>& info) { return "Seed" + std::to_string(info.param); });

} // end anonymous namespace
