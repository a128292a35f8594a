// What users do as they mix the public classes: cameras held or moved in
// ways the managers do not see, nodes changed between a manager's update and
// the budget's captures, nodes hidden or moved by the user, a second view of
// the scene, render targets and objects deleted in the user's order.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>
#include <imposter/ImposterPage.h>

#include "Readback.h"
#include "OpenGLDeviceTest.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! The frame loop's clear colour, and every capture's: a capture leaves the frame as it was.
const video::SColor Background(255, 30, 30, 60);

const video::SColor Red(255, 255, 0, 0);
const video::SColor Green(255, 0, 255, 0);

//! Where the managers keep their pictures.
enum class Store
{
	OwnTarget, //!< no budget: a render target of the manager's own
	Budget,
	Atlas
};

const char* storeName(Store store)
{
	return store == Store::Budget ? "Budget" : store == Store::Atlas ? "Atlas" : "OwnTarget";
}

void PrintTo(Store store, std::ostream* os)
{
	*os << storeName(store);
}


f32 silhouetteIou(const Image& shown, const Image& expected)
{
	return intersectionOverUnion(silhouetteMask(shown, Background, 24), silhouetteMask(expected, Background, 24));
}

//! Pixels that are not the background: whatever of the scene was drawn.
u32 drawnPixels(const Image& frame)
{
	return silhouetteMask(frame, Background, 24).count();
}

//! A device with a red cube at the origin and the user's camera 8000 units in front of it; the timer stopped.
class UserScenesTest : public OpenGLDeviceTest
{
protected:
	void SetUp() override
	{
		OpenGLDeviceTest::SetUp();
		if (HasFatalFailure())
			return;
		Tracked = addCube(1000.f, Red, core::vector3df(0.f));
		Camera = addCamera(core::vector3df(0.f, 0.f, -8000.f));
	}

	void TearDown() override
	{
		deleteManagersAndStore();
		OpenGLDeviceTest::TearDown();
	}

	//! The managers the fixture made, then the budget or atlas they share, both before the device.
	void deleteManagersAndStore()
	{
		for (ImposterManager* manager : Managers)
			delete manager;
		Managers.clear();
		delete Shared;
		Shared = nullptr;
	}

	//! A camera of the scene, made the active one, its matrices current.
	scene::ICameraSceneNode* addCamera(const core::vector3df& position,
			const core::vector3df& target = core::vector3df(0.f))
	{
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0, position, target);
		camera->setFarValue(50000.f);
		refreshCamera(camera);
		return camera;
	}

	//! An unlit cube of one colour.
	scene::IMeshSceneNode* addCube(f32 size, video::SColor color, const core::vector3df& position,
			scene::ISceneNode* parent = nullptr)
	{
		scene::IMeshSceneNode* node = Smgr->addCubeSceneNode(size, parent, -1, position);
		Smgr->getMeshManipulator()->setVertexColors(node->getMesh(), color);
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		node->updateAbsolutePosition();
		return node;
	}

	//! The budget or atlas the managers made after this share; the fixture deletes it.
	CaptureBudget* share(Store store, u32 pageSize = ImposterAtlas::DefaultPageSize)
	{
		if (store == Store::Budget)
			Shared = new CaptureBudget;
		else if (store == Store::Atlas)
			Shared = new ImposterAtlas(Device, pageSize);
		return Shared;
	}

	//! A manager of the shared store tracking node; the fixture deletes it.
	ImposterManager* track(scene::ISceneNode* node)
	{
		ImposterManager* manager = new ImposterManager(Device, Shared);
		manager->setCaptureClearColor(Background);
		manager->addNode(node);
		Managers.push_back(manager);
		return manager;
	}

	//! The engine's box lines off, which the imposters turn on: frames are judged by the nodes alone.
	void hideBoxLines(scene::ISceneNode* under = nullptr)
	{
		for (scene::ISceneNode* node : (under ? under : Smgr->getRootSceneNode())->getChildren())
		{
			node->setDebugDataVisible(scene::EDS_OFF);
			hideBoxLines(node);
		}
	}

	//! One frame of the user's loop, the time advanced; the back buffer before presenting.
	Image runFrame(u32 advance = 0)
	{
		Timer->setTime(Timer->getTime() + advance);
		Driver->beginScene(true, true, Background);
		if (ViewPort.getArea() > 0)
			Driver->setViewPort(ViewPort);
		if (Shared)
			Shared->beginFrame();
		for (ImposterManager* manager : Managers)
			manager->update();
		if (Shared)
			Shared->captureQueued();
		hideBoxLines();
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		return frame;
	}

	//! The scene as it stands, drawn with no manager's update.
	Image sceneFrame()
	{
		Driver->beginScene(true, true, Background);
		if (ViewPort.getArea() > 0)
			Driver->setViewPort(ViewPort);
		hideBoxLines();
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		return frame;
	}

	scene::IMeshSceneNode* Tracked = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	std::vector<ImposterManager*> Managers;
	//! Null, a budget or an atlas, on the heap.
	CaptureBudget* Shared = nullptr;
	//! The viewport each frame draws in, when not empty; the whole window otherwise.
	core::rect<s32> ViewPort;
};

class UserScenesByStore : public UserScenesTest, public ::testing::WithParamInterface<Store>
{
};

std::string storeParamName(const ::testing::TestParamInfo<Store>& info)
{
	return storeName(info.param);
}

// ---------------------------------------------------------------------------
// Copies: each holds references and registrations a copy would give back twice

TEST(CopiesTest, ManagersBudgetsAndAtlasesCannotBeCopied)
{
	EXPECT_FALSE(std::is_copy_constructible<ImposterManager>::value);
	EXPECT_FALSE(std::is_copy_assignable<ImposterManager>::value);
	EXPECT_FALSE(std::is_copy_constructible<CaptureBudget>::value);
	EXPECT_FALSE(std::is_copy_assignable<CaptureBudget>::value);
	EXPECT_FALSE(std::is_copy_constructible<ImposterAtlas>::value);
	EXPECT_FALSE(std::is_copy_assignable<ImposterAtlas>::value);
}

// ---------------------------------------------------------------------------
// The user's camera, held by nobody but the scene manager as its active camera

using CameraHeldBySceneTest = UserScenesByStore;

TEST_P(CameraHeldBySceneTest, StaysAliveAndActiveThroughManagersAndCaptures)
{
	// A child of the camera, held here, outlives it: a node's destructor takes
	// its children off it, so the child's parent says whether the camera lives.
	scene::ISceneNode* witness = Smgr->addEmptySceneNode(Camera);
	witness->grab();
	Camera->remove();
	ASSERT_EQ(Camera->getReferenceCount(), 1) << "the scene manager's active camera alone";

	share(GetParam());
	ImposterManager* manager = track(Tracked);
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	EXPECT_EQ(witness->getParent(), Camera) << "the camera was destroyed by the construction";

	runFrame();
	EXPECT_GT(manager->getCaptureCount(), 0u);
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	EXPECT_EQ(witness->getParent(), Camera) << "the camera was destroyed by the capture";
	witness->drop();
}

INSTANTIATE_TEST_SUITE_P(Stores, CameraHeldBySceneTest, ::testing::Values(Store::OwnTarget, Store::Atlas),
		storeParamName);

// ---------------------------------------------------------------------------
// The tracked node changed between update() and captureQueued()

class AddNodeBeforeCapturesTest : public UserScenesByStore
{
protected:
	//! One frame in which the manager's node is replaced by node between its update and the captures.
	Image frameReplacingTheNodeBeforeCaptures(ImposterManager* manager, scene::ISceneNode* node)
	{
		Driver->beginScene(true, true, Background);
		Shared->beginFrame();
		manager->update();
		EXPECT_EQ(manager->getImposter(), nullptr) << "the first picture is still queued";
		manager->addNode(node);
		Shared->captureQueued();
		hideBoxLines();
		Smgr->drawAll();
		const Image frame = readBackBuffer(Driver);
		Driver->endScene();
		return frame;
	}
};

TEST_P(AddNodeBeforeCapturesTest, ANullNodeLeavesTheQueuedFirstPictureUntaken)
{
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(Tracked);

	const Image frame = frameReplacingTheNodeBeforeCaptures(manager, 0);

	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_EQ(manager->getImposter(), nullptr);
	EXPECT_GE(silhouetteIou(frame, reference), 0.95f) << "the cube drawn as itself";
}

TEST_P(AddNodeBeforeCapturesTest, ANearNodeAddedInsteadIsDrawnAsItself)
{
	// 1000 units from the camera and off to the side of the far cube.
	scene::IMeshSceneNode* other = addCube(200.f, Green, core::vector3df(500.f, 0.f, -7000.f));
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(Tracked);

	const Image frame = frameReplacingTheNodeBeforeCaptures(manager, other);

	EXPECT_TRUE(other->isVisible());
	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_TRUE(!manager->getImposter() || !manager->getImposter()->isVisible()) << "near: no imposter";
	EXPECT_GE(silhouetteIou(frame, reference), 0.95f);
}

INSTANTIATE_TEST_SUITE_P(Stores, AddNodeBeforeCapturesTest, ::testing::Values(Store::Budget, Store::Atlas),
		storeParamName);

// ---------------------------------------------------------------------------
// The active camera changed between update() and captureQueued()

class CameraChangedBeforeCapturesTest : public UserScenesTest,
										public ::testing::WithParamInterface<std::tuple<bool, Store>>
{
};

TEST_P(CameraChangedBeforeCapturesTest, TheActiveCameraAfterTheCapturesIsTheOneTheUserSet)
{
	const bool another = std::get<0>(GetParam());
	share(std::get<1>(GetParam()));
	ImposterManager* manager = track(Tracked);
	scene::ICameraSceneNode* other = nullptr;
	if (another)
	{
		other = addCamera(core::vector3df(6000.f, 0.f, -6000.f));
		Smgr->setActiveCamera(Camera);
	}

	Driver->beginScene(true, true, Background);
	Shared->beginFrame();
	manager->update();
	Smgr->setActiveCamera(other);
	Shared->captureQueued();
	EXPECT_EQ(Smgr->getActiveCamera(), other);
	if (other)
		Smgr->drawAll();
	Driver->endScene();
	EXPECT_EQ(Smgr->getActiveCamera(), other);
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraChangedBeforeCapturesTest,
		::testing::Combine(::testing::Bool(), ::testing::Values(Store::Budget, Store::Atlas)),
		[](const ::testing::TestParamInfo<std::tuple<bool, Store>>& info) {
			return std::string(std::get<0>(info.param) ? "AnotherCamera" : "NoCamera")
					+ storeName(std::get<1>(info.param));
		});

// ---------------------------------------------------------------------------
// A camera moved without a render since: near or far from where it stands now

using StaleCameraTest = UserScenesByStore;

TEST_P(StaleCameraTest, MovedNearItShowsTheNodeItselfThatFrame)
{
	Camera->setPosition(core::vector3df(0.f, 0.f, -6000.f));
	refreshCamera(Camera);
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	runFrame();
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());

	// Neither rendered nor its absolute position brought up to date.
	Camera->setPosition(core::vector3df(0.f, 0.f, -3000.f));
	runFrame(100);
	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_FALSE(manager->getImposter()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Stores, StaleCameraTest,
		::testing::Values(Store::OwnTarget, Store::Budget, Store::Atlas), storeParamName);

// ---------------------------------------------------------------------------
// The tracked node's parents: the imposter goes where the node goes

enum class ParentChange
{
	MovedToAnotherParent, //!< then its first parent hidden
	RemovedAndAddedAgain, //!< under the root, then its first parent removed
	SceneClearedAndAddedAgain, //!< under the new root, with a new camera
	FirstParentHiddenThenShown
};

const char* const ParentChangeNames[] = { "MovedToAnotherParent", "RemovedAndAddedAgain",
	"SceneClearedAndAddedAgain", "FirstParentHiddenThenShown" };

void PrintTo(ParentChange change, std::ostream* os)
{
	*os << ParentChangeNames[static_cast<int>(change)];
}

class ParentChangeTest : public UserScenesTest, public ::testing::WithParamInterface<ParentChange>
{
};

TEST_P(ParentChangeTest, TheNodesPixelsAreDrawnWhereverItNowStands)
{
	// A small cube in a group of its own, 6000 units out.
	scene::ISceneNode* group = Smgr->addEmptySceneNode();
	scene::IMeshSceneNode* cube = addCube(500.f, Green, core::vector3df(0.f), group);
	// Only the small cube counts in these frames.
	Tracked->setVisible(false);
	Camera->setPosition(core::vector3df(0.f, 0.f, -6000.f));
	refreshCamera(Camera);
	ImposterManager* manager = track(cube);
	const u32 pixels = drawnPixels(runFrame());
	ASSERT_GT(pixels, 500u);
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());

	// A few frames, each late enough for a retake.
	const auto drawnAfterFrames = [&] {
		u32 drawn = 0;
		for (u32 frame = 0; frame < 3; ++frame)
			drawn = drawnPixels(runFrame(2500));
		return drawn;
	};
	switch (GetParam())
	{
	case ParentChange::MovedToAnotherParent:
	{
		scene::ISceneNode* other = Smgr->addEmptySceneNode();
		other->addChild(cube);
		group->setVisible(false);
		break;
	}
	case ParentChange::RemovedAndAddedAgain:
		cube->grab();
		cube->remove();
		Smgr->getRootSceneNode()->addChild(cube);
		cube->drop();
		group->remove();
		break;
	case ParentChange::SceneClearedAndAddedAgain:
		cube->grab();
		Smgr->clear();
		Smgr->getRootSceneNode()->addChild(cube);
		cube->drop();
		Camera = addCamera(core::vector3df(0.f, 0.f, -6000.f));
		break;
	case ParentChange::FirstParentHiddenThenShown:
		group->setVisible(false);
		EXPECT_EQ(drawnAfterFrames(), 0u) << "hidden with its parent";
		group->setVisible(true);
		break;
	}
	EXPECT_GT(drawnAfterFrames(), pixels / 2);
}

INSTANTIATE_TEST_SUITE_P(Parents, ParentChangeTest,
		::testing::Values(ParentChange::MovedToAnotherParent, ParentChange::RemovedAndAddedAgain,
				ParentChange::SceneClearedAndAddedAgain, ParentChange::FirstParentHiddenThenShown),
		[](const ::testing::TestParamInfo<ParentChange>& info) {
			return std::string(ParentChangeNames[static_cast<int>(info.param)]);
		});

// ---------------------------------------------------------------------------
// A far node placed anew by the program, as it places any node: no
// updateAbsolutePosition() of its own, which the scene skips for hidden nodes

enum class Placing
{
	Moved, //!< 1500 units aside
	Turned, //!< 45 degrees about the vertical
	Scaled, //!< half as large again
	ParentMoved, //!< its parent 1500 units aside
	MovedNear //!< within the far distance: drawn as itself
};

const char* const PlacingNames[] = { "Moved", "Turned", "Scaled", "ParentMoved", "MovedNear" };

void PrintTo(Placing placing, std::ostream* os)
{
	*os << PlacingNames[static_cast<int>(placing)];
}

class PlacedByTheProgramTest : public UserScenesTest, public ::testing::WithParamInterface<std::tuple<Store, Placing>>
{
};

TEST_P(PlacedByTheProgramTest, ItsPictureShowsItWhereItNowStands)
{
	const Store store = std::get<0>(GetParam());
	const Placing placing = std::get<1>(GetParam());
	// The red cube in a group of its own, 8000 units out.
	scene::ISceneNode* group = Smgr->addEmptySceneNode();
	group->addChild(Tracked);
	share(store);
	ImposterManager* manager = track(Tracked);
	runFrame();
	runFrame(16);
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	ASSERT_FALSE(Tracked->isVisible());

	switch (placing)
	{
	case Placing::Moved:
		Tracked->setPosition(core::vector3df(1500.f, 0.f, 0.f));
		break;
	case Placing::Turned:
		Tracked->setRotation(core::vector3df(0.f, 45.f, 0.f));
		break;
	case Placing::Scaled:
		Tracked->setScale(core::vector3df(1.5f));
		break;
	case Placing::ParentMoved:
		group->setPosition(core::vector3df(1500.f, 0.f, 0.f));
		break;
	case Placing::MovedNear:
		Tracked->setPosition(core::vector3df(0.f, 0.f, -4000.f));
		break;
	}
	// Late enough for the lone manager's refresh; a budget retakes at once.
	runFrame(16);
	runFrame(ImposterManager::RefreshInterval + 1);
	const Image shown = runFrame(16);
	if (placing == Placing::MovedNear)
	{
		EXPECT_TRUE(Tracked->isVisible() && !manager->getImposter()->isVisible()) << "near, it is drawn as itself";
	}

	// The scene as it stands, the node drawn as itself.
	Tracked->setVisible(true);
	manager->getImposter()->setVisible(false);
	const Image expected = sceneFrame();
	EXPECT_GT(silhouetteIou(shown, expected), 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedByTheProgramTest,
		::testing::Combine(::testing::Values(Store::OwnTarget, Store::Budget, Store::Atlas),
				::testing::Values(Placing::Moved, Placing::Turned, Placing::Scaled, Placing::ParentMoved,
						Placing::MovedNear)),
		[](const ::testing::TestParamInfo<std::tuple<Store, Placing>>& info) {
			return std::string(storeName(std::get<0>(info.param))) + "_"
					+ PlacingNames[static_cast<int>(std::get<1>(info.param))];
		});

// ---------------------------------------------------------------------------
// Managers of a node and of its child

TEST_F(UserScenesTest, NestedManagersOfANodeAndItsChildDrawBoth)
{
	scene::IMeshSceneNode* child = addCube(500.f, Green, core::vector3df(1200.f, 0.f, 0.f), Tracked);
	child->updateAbsolutePosition();
	Camera->setTarget(core::vector3df(600.f, 0.f, 0.f));
	refreshCamera(Camera);
	const Image reference = sceneFrame();
	track(Tracked);
	track(child);

	for (u32 frame = 0; frame < 4; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		EXPECT_GE(silhouetteIou(runFrame(2500), reference), 0.95f);
	}
}

// ---------------------------------------------------------------------------
// A node the user hid stays hidden, near or far

enum class HiddenCase
{
	NearThenFar,
	FarThenNear
};

void PrintTo(HiddenCase c, std::ostream* os)
{
	*os << (c == HiddenCase::NearThenFar ? "NearThenFar" : "FarThenNear");
}

class HiddenNodeTest : public UserScenesTest, public ::testing::WithParamInterface<std::tuple<HiddenCase, Store>>
{
};

TEST_P(HiddenNodeTest, DrawsNothingAndStaysHidden)
{
	const HiddenCase c = std::get<0>(GetParam());
	share(std::get<1>(GetParam()));
	ImposterManager* manager = track(Tracked);
	const core::vector3df nearby(0.f, 0.f, -3000.f);
	const core::vector3df far(0.f, 0.f, -8000.f);
	Tracked->setVisible(false);

	const std::vector<core::vector3df> poses = c == HiddenCase::NearThenFar ? std::vector<core::vector3df>{ nearby, far }
			: std::vector<core::vector3df>{ far, nearby };
	for (const core::vector3df& pose : poses)
	{
		Camera->setPosition(pose);
		refreshCamera(Camera);
		for (u32 frame = 0; frame < 3; ++frame)
		{
			SCOPED_TRACE(testing::Message() << "camera at " << pose.Z << ", frame " << frame);
			EXPECT_EQ(drawnPixels(runFrame(2500)), 0u);
			EXPECT_FALSE(Tracked->isVisible());
			EXPECT_TRUE(!manager->getImposter() || !manager->getImposter()->isVisible());
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenNodeTest,
		::testing::Combine(::testing::Values(HiddenCase::NearThenFar, HiddenCase::FarThenNear),
				::testing::Values(Store::OwnTarget, Store::Budget, Store::Atlas)),
		[](const ::testing::TestParamInfo<std::tuple<HiddenCase, Store>>& info) {
			const HiddenCase c = std::get<0>(info.param);
			return std::string(c == HiddenCase::NearThenFar ? "NearThenFar" : "FarThenNear")
					+ storeName(std::get<1>(info.param));
		});

using SharedHiddenNodeTest = UserScenesByStore;

TEST_P(SharedHiddenNodeTest, ANodeHiddenBetweenTheUpdatesAndTheCapturesGetsNoImposter)
{
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	Driver->beginScene(true, true, Background);
	Shared->beginFrame();
	manager->update();
	Tracked->setVisible(false);
	Shared->captureQueued();
	Smgr->drawAll();
	Driver->endScene();
	EXPECT_TRUE(!manager->getImposter() || !manager->getImposter()->isVisible());

	Camera->setPosition(core::vector3df(0.f, 0.f, -1000.f));
	refreshCamera(Camera);
	EXPECT_EQ(drawnPixels(runFrame(2500)), 0u) << "near";
	EXPECT_FALSE(Tracked->isVisible()) << "the user's hiding is kept";
}

TEST_P(SharedHiddenNodeTest, ANodeTheUserShowsAgainBesideItsImposterIsDrawnOnce)
{
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	runFrame();
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	Tracked->setVisible(true);
	for (u32 frame = 0; frame < 3; ++frame)
	{
		runFrame(20);
		EXPECT_NE(Tracked->isVisible(), manager->getImposter()->isVisible()) << "frame " << frame;
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedHiddenNodeTest, ::testing::Values(Store::Budget, Store::Atlas), storeParamName);

TEST_F(UserScenesTest, ARefreshByHandAfterAFrameWithoutARequestTakesThePictureForTheActiveCamera)
{
	// By age: the second frame's update asks for nothing, the picture not due.
	share(Store::Budget)->setOrder(CaptureBudget::ECO_OLDEST_FIRST);
	ImposterManager* manager = track(Tracked);
	runFrame();
	ASSERT_TRUE(manager->hasPicture());
	runFrame(20);

	scene::ICameraSceneNode* second = addCamera(core::vector3df(-600.f, 300.f, -8000.f));
	const u32 captures = manager->getCaptureCount();
	manager->refreshImposter(manager->getImposter());
	EXPECT_EQ(manager->getCaptureCount(), captures + 1);
	EXPECT_EQ(manager->getImposter()->getCamera(), second);
}

// ---------------------------------------------------------------------------
// A lit scene, and nodes that face the camera, pictured as the frame draws them

using LitSceneTest = UserScenesByStore;

TEST_P(LitSceneTest, ALitNodesPictureIsLitAsItsMesh)
{
	Smgr->setAmbientLight(video::SColorf(0.2f, 0.2f, 0.2f));
	Smgr->addLightSceneNode(0, core::vector3df(-3000.f, 2000.f, -6000.f), video::SColorf(1.f, 1.f, 1.f), 20000.f);
	Tracked->setMaterialFlag(video::EMF_LIGHTING, true);
	Tracked->setRotation(core::vector3df(20.f, 30.f, 0.f));
	Tracked->updateAbsolutePosition();
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	// The first picture comes before the scene was ever drawn, the second
	// after a switch to another camera: neither finds the lights in its view.
	scene::ICameraSceneNode* other = nullptr;
	for (u32 frame = 0; frame < 4; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		if (frame == 2)
			other = addCamera(core::vector3df(-4000.f, -2500.f, -6000.f));
		const Image shown = runFrame(20);
		Imposter* imposter = manager->getImposter();
		ASSERT_TRUE(imposter && imposter->isVisible());
		if (other && imposter->getCamera() != other)
			continue;
		imposter->setVisible(false);
		Tracked->setVisible(true);
		const Image reference = sceneFrame();
		imposter->setVisible(true);
		Tracked->setVisible(false);
		const Mask both = intersectionOf(silhouetteMask(shown, Background, 24), silhouetteMask(reference, Background, 24));
		ASSERT_GT(both.count(), 1000u);
		EXPECT_LT(meanColorError(shown, reference, both), 12.f) << "the picture's colours against the mesh's";
	}
}

// A lamp below the building: the scene lights nothing by a light below a
// hidden node, so the building stays itself, and the lamp lights as before.
TEST_P(LitSceneTest, ANodeHoldingALampIsDrawnAsItselfAndTheLampStaysOn)
{
	Smgr->setAmbientLight(video::SColorf(0.1f, 0.1f, 0.1f));
	scene::IMeshSceneNode* building = Smgr->addSphereSceneNode(600.f, 32);
	building->setMaterialFlag(video::EMF_LIGHTING, true);
	scene::ISceneNode* holder = Smgr->addEmptySceneNode(building);
	Smgr->addLightSceneNode(holder, core::vector3df(0.f, 0.f, -1500.f), video::SColorf(1.f, 1.f, 1.f), 3000.f);
	// A neighbour the lamp lights too.
	scene::IMeshSceneNode* neighbour = Smgr->addSphereSceneNode(300.f, 32, 0, -1, core::vector3df(-1200.f, 0.f, -1500.f));
	neighbour->setMaterialFlag(video::EMF_LIGHTING, true);
	Tracked->setVisible(false);
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(building);
	for (u32 frame = 0; frame < 8; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		if (frame == 4)
		{
			// The lamp put out by its holder: the building is pictured again.
			holder->setVisible(false);
			const Image unlit = sceneFrame();
			const Image shown = runFrame(700);
			EXPECT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
			EXPECT_GE(silhouetteIou(shown, unlit), 0.95f);
			holder->setVisible(true);
			continue;
		}
		const Image shown = runFrame(700);
		EXPECT_TRUE(building->isVisible());
		EXPECT_FALSE(manager->getImposter() && manager->getImposter()->isVisible());
		const Mask lit = silhouetteMask(reference, Background, 24);
		ASSERT_GT(lit.count(), 1000u);
		EXPECT_LT(meanColorError(shown, reference, lit), 2.f) << "the building and its neighbour, lit by the lamp";
	}
}

// Mesh nodes draw their buffers that blend only in the scene's transparent
// pass, which a capture outside it draws itself.
// A terrain draws only the patches the scene's registration chose, and
// nothing while hidden: behind a picture it would vanish. (A shadow volume,
// the other node the scene alone draws, needs a window with a stencil
// buffer, which the tests' has not.)
TEST_P(LitSceneTest, ATerrainIsDrawnAsItself)
{
	Tracked->setVisible(false);
	// A hill's height map, written to memory for the terrain's loader. The
	// terrain unmoved and unscaled, as its box is already the world's, seen
	// through a narrow view.
	const u32 side = 257;
	video::IImage* hill = Driver->createImage(video::ECF_R8G8B8, core::dimension2du(side, side));
	for (u32 y = 0; y < side; ++y)
		for (u32 x = 0; x < side; ++x)
		{
			const u32 height = 255 - u32(std::abs(s32(x) - 128) + std::abs(s32(y) - 128));
			hill->setPixel(x, y, video::SColor(255, height, height, height));
		}
	std::vector<char> bytes(54 + side * (side * 3 + 1) + 1024);
	io::IFileSystem* files = Device->getFileSystem();
	io::IWriteFile* out = files->createMemoryWriteFile(bytes.data(), s32(bytes.size()), "hill.bmp");
	ASSERT_TRUE(Driver->writeImageToFile(hill, out));
	out->drop();
	hill->drop();
	io::IReadFile* in = files->createMemoryReadFile(bytes.data(), s32(bytes.size()), "hill.bmp");
	scene::ITerrainSceneNode* terrain = Smgr->addTerrainSceneNode(in, 0, -1, core::vector3df(0.f), core::vector3df(0.f),
			core::vector3df(1.f), video::SColor(255, 200, 120, 40), 3, scene::ETPS_17);
	in->drop();
	ASSERT_NE(terrain, nullptr);
	terrain->setMaterialFlag(video::EMF_LIGHTING, false);
	Camera->setPosition(core::vector3df(128.f, 3000.f, -8000.f));
	Camera->setTarget(core::vector3df(128.f, 100.f, 128.f));
	Camera->setFOV(0.08f);
	refreshCamera(Camera);
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(terrain);
	for (u32 frame = 0; frame < 3; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		const Image shown = runFrame(700);
		EXPECT_TRUE(terrain->isVisible());
		EXPECT_FALSE(manager->getImposter() && manager->getImposter()->isVisible());
		EXPECT_GE(silhouetteIou(shown, reference), 0.99f);
	}
}

TEST_P(LitSceneTest, PartsThatBlendArePicturedOverTheSolidOnes)
{
	struct Case
	{
		const char* Name;
		video::E_MATERIAL_TYPE Type;
		u32 Alpha;
		//! As a glass annex of a solid building, or alone.
		bool Annex;
		//! An animated mesh's node, which draws the mesh of its frame.
		bool Animated;
	};
	const Case cases[] = { { "vertex alpha", video::EMT_TRANSPARENT_VERTEX_ALPHA, 200, false, false },
		{ "added colour", video::EMT_TRANSPARENT_ADD_COLOR, 255, false, false },
		{ "a glass annex", video::EMT_TRANSPARENT_VERTEX_ALPHA, 200, true, false },
		{ "an animated mesh", video::EMT_TRANSPARENT_VERTEX_ALPHA, 200, false, true } };
	Tracked->setVisible(false);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.Name);
		scene::IMeshSceneNode* building = c.Annex ? addCube(1000.f, Red, core::vector3df(-500.f, 0.f, 0.f)) : 0;
		// Alone, large on screen: its picture's alpha is its own squared, whose
		// edge the picture's filtering moves in by about a pixel.
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(core::vector3df(c.Annex ? 1000.f : 2500.f));
		Smgr->getMeshManipulator()->setVertexColors(mesh, video::SColor(c.Alpha, 0, 255, 0));
		const core::vector3df at = c.Annex ? core::vector3df(1000.f, 0.f, -200.f) : core::vector3df(0.f);
		scene::ISceneNode* glass = 0;
		if (c.Animated)
		{
			scene::SAnimatedMesh* frames = new scene::SAnimatedMesh(mesh);
			glass = Smgr->addAnimatedMeshSceneNode(frames, building, -1, at);
			frames->drop();
		}
		else
			glass = Smgr->addMeshSceneNode(mesh, building, -1, at);
		mesh->drop();
		glass->setMaterialFlag(video::EMF_LIGHTING, false);
		glass->setMaterialType(c.Type);
		glass->updateAbsolutePosition();
		const Image reference = sceneFrame();
		share(GetParam());
		ImposterManager* manager = track(building ? building : glass);
		const Image shown = runFrame(20);
		ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
		EXPECT_GE(silhouetteIou(shown, reference), 0.95f);
		const Mask both = intersectionOf(silhouetteMask(shown, Background, 24), silhouetteMask(reference, Background, 24));
		EXPECT_LT(meanColorError(shown, reference, both), 12.f) << "blended as the scene blends it";
		deleteManagersAndStore();
		(building ? building : glass)->remove();
	}
}

// A solid material draws opaque whatever alpha its texture or vertices hold:
// so does its picture.
TEST_P(LitSceneTest, ASolidMaterialOfLowAlphaIsPicturedOpaque)
{
	struct Case
	{
		const char* Name;
		bool Texture;
	};
	const Case cases[] = { { "a texture of alpha 0", true }, { "vertices of alpha 0", false } };
	Tracked->setVisible(false);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.Name);
		scene::IMeshSceneNode* node = addCube(1000.f, video::SColor(c.Texture ? 255 : 0, 0, 200, 0), core::vector3df(0.f));
		node->setRotation(core::vector3df(20.f, 30.f, 0.f));
		node->updateAbsolutePosition();
		if (c.Texture)
		{
			video::IImage* image = Driver->createImage(video::ECF_A8R8G8B8, core::dimension2du(16, 16));
			image->fill(video::SColor(0, 0, 200, 0));
			node->setMaterialTexture(0, Driver->addTexture("alpha-0", image));
			image->drop();
		}
		const Image reference = sceneFrame();
		share(GetParam());
		ImposterManager* manager = track(node);
		const Image shown = runFrame(20);
		ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
		EXPECT_GE(silhouetteIou(shown, reference), 0.95f);
		deleteManagersAndStore();
		node->remove();
	}
}

// An octree culls its leaves by the active camera's frustum, the capture
// camera's while a picture is drawn.
TEST_P(LitSceneTest, AnOctreeNodeAwayFromTheOriginIsPicturedWhole)
{
	Tracked->setVisible(false);
	const core::vector3df where(30000.f, 0.f, 30000.f);
	scene::IMesh* mesh = Smgr->getGeometryCreator()->createSphereMesh(700.f, 32, 32);
	Smgr->getMeshManipulator()->setVertexColors(mesh, Green);
	scene::IMeshSceneNode* octree = Smgr->addOctreeSceneNode(mesh, 0, -1, 64);
	mesh->drop();
	octree->setPosition(where);
	octree->setMaterialFlag(video::EMF_LIGHTING, false);
	octree->updateAbsolutePosition();
	Camera->setPosition(where + core::vector3df(0.f, 500.f, -8000.f));
	Camera->setTarget(where);
	refreshCamera(Camera);
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(octree);
	const Image shown = runFrame(20);
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	EXPECT_GE(silhouetteIou(shown, reference), 0.95f);
}

// The camera in a vehicle the program moves: the scene places them both as
// it draws, after the updates and the captures, which must not lag a frame.
using VehicleTest = UserScenesByStore;

TEST_P(VehicleTest, PicturesAreTakenFromWhereTheVehicleNowCarriesTheCamera)
{
	scene::ISceneNode* vehicle = Smgr->addEmptySceneNode();
	vehicle->setPosition(core::vector3df(0.f, 0.f, -8000.f));
	vehicle->updateAbsolutePosition();
	Camera->remove();
	Camera = Smgr->addCameraSceneNode(vehicle, core::vector3df(0.f, 200.f, 0.f), core::vector3df(0.f));
	Camera->setFarValue(50000.f);
	Tracked->setRotation(core::vector3df(20.f, 30.f, 0.f));
	Tracked->updateAbsolutePosition();
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	runFrame(16);
	for (u32 step = 0; step < 4; ++step)
	{
		SCOPED_TRACE(testing::Message() << "step " << step);
		vehicle->setPosition(vehicle->getPosition() + core::vector3df(700.f, 0.f, 0.f));
		const Image shown = runFrame(16);
		ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
		manager->getImposter()->setVisible(false);
		Tracked->setVisible(true);
		const Image reference = sceneFrame();
		manager->getImposter()->setVisible(true);
		Tracked->setVisible(false);
		EXPECT_GE(silhouetteIou(shown, reference), 0.98f);
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, VehicleTest, ::testing::Values(Store::Budget, Store::Atlas), storeParamName);

TEST_P(LitSceneTest, ABillboardInThePictureFacesTheEye)
{
	scene::IBillboardSceneNode* board = Smgr->addBillboardSceneNode(Tracked, core::dimension2df(900.f, 1800.f),
			core::vector3df(1400.f, 0.f, 0.f));
	board->setMaterialFlag(video::EMF_LIGHTING, false);
	board->updateAbsolutePosition();
	Camera->setPosition(core::vector3df(3500.f, 2000.f, -5000.f));
	refreshCamera(Camera);
	const Image reference = sceneFrame();
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	const Image shown = runFrame();
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	EXPECT_GE(silhouetteIou(shown, reference), 0.95f);
}

TEST_P(LitSceneTest, AFarNodesAnimatedChildKeepsMovingInItsPictures)
{
	scene::IMeshSceneNode* sail = addCube(400.f, Green, core::vector3df(0.f), Tracked);
	scene::ISceneNodeAnimator* circle = Smgr->createFlyCircleAnimator(core::vector3df(0.f, 0.f, 0.f), 1100.f, 0.002f,
			core::vector3df(0.f, 0.f, 1.f));
	sail->addAnimator(circle);
	circle->drop();
	// Near enough for a picture of one texel a pixel or more in every store.
	Camera->setPosition(core::vector3df(0.f, 0.f, -5600.f));
	refreshCamera(Camera);
	share(GetParam());
	ImposterManager* manager = track(Tracked);
	runFrame();
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	core::vector3df before = sail->getAbsolutePosition();
	for (u32 frame = 0; frame < 4; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		// A lone manager retakes its picture once the interval has passed.
		const Image shown = runFrame(GetParam() == Store::OwnTarget ? ImposterManager::RefreshInterval + 1 : 300);
		EXPECT_GT(sail->getAbsolutePosition().getDistanceFrom(before), 100.f) << "the sail moved";
		before = sail->getAbsolutePosition();
		Imposter* imposter = manager->getImposter();
		ASSERT_TRUE(imposter->isVisible());
		imposter->setVisible(false);
		Tracked->setVisible(true);
		const Image reference = sceneFrame();
		imposter->setVisible(true);
		Tracked->setVisible(false);
		EXPECT_GE(silhouetteIou(shown, reference), 0.95f);
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, LitSceneTest, ::testing::Values(Store::OwnTarget, Store::Budget, Store::Atlas),
		storeParamName);

// ---------------------------------------------------------------------------
// What makes a picture stale besides its box's move, as each watch judges it

enum class LooksChange
{
	None,
	LightMoved,
	ColourChanged,
	InvalidatedByHand,
	IntervalPassed,
	//! Turned about its vertical: its box lies on its own corners again.
	TurnedHalfRound,
	ColourMaskChanged,
	BillboardColourChanged,
	//! The light turned by the program before the first frame, which the scene has not placed yet.
	LightTurnedBeforeTheFirstFrame
};

struct LooksCase
{
	ImposterManager::E_LOOKS_WATCH Watch;
	LooksChange Change;
	bool Retaken;
};

void PrintTo(const LooksCase& c, std::ostream* os)
{
	static const char* const watches[] = { "automatic", "every interval", "never" };
	static const char* const changes[] = { "nothing", "light moved", "colour changed", "invalidated by hand",
		"interval passed", "turned half round", "colour mask changed", "billboard colour changed",
		"light turned before the first frame" };
	*os << watches[c.Watch] << ", " << changes[int(c.Change)] << (c.Retaken ? ": retaken" : ": kept");
}

class LooksWatchTest : public UserScenesTest, public ::testing::WithParamInterface<std::tuple<LooksCase, Store>>
{
};

TEST_P(LooksWatchTest, RetakesAPictureOnlyWhenItsWatchSeesAChange)
{
	const LooksCase c = std::get<0>(GetParam());
	Smgr->setAmbientLight(video::SColorf(0.2f, 0.2f, 0.2f));
	scene::ILightSceneNode* light = Smgr->addLightSceneNode(0, core::vector3df(-3000.f, 2000.f, -6000.f),
			video::SColorf(1.f, 1.f, 1.f), 20000.f);
	Tracked->setMaterialFlag(video::EMF_LIGHTING, true);
	scene::IBillboardSceneNode* board = nullptr;
	if (c.Change == LooksChange::BillboardColourChanged)
	{
		board = Smgr->addBillboardSceneNode(Tracked, core::dimension2df(900.f, 900.f), core::vector3df(0.f, 0.f, -600.f));
		board->setMaterialFlag(video::EMF_LIGHTING, false);
		board->setColor(Red);
	}
	if (c.Change == LooksChange::LightTurnedBeforeTheFirstFrame)
	{
		light->setLightType(video::ELT_DIRECTIONAL);
		light->setRotation(core::vector3df(45.f, 30.f, 0.f));
	}
	share(std::get<1>(GetParam()));
	ImposterManager* manager = track(Tracked);
	manager->setLooksWatch(c.Watch);
	runFrame(20);
	runFrame(20);
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	const u32 captures = manager->getCaptureCount();

	switch (c.Change)
	{
	case LooksChange::None:
		break;
	case LooksChange::LightMoved:
		light->setPosition(core::vector3df(3000.f, 2000.f, -6000.f));
		light->updateAbsolutePosition();
		break;
	case LooksChange::ColourChanged:
		Tracked->getMaterial(0).DiffuseColor.set(255, 40, 200, 40);
		break;
	case LooksChange::InvalidatedByHand:
		manager->invalidatePicture();
		break;
	case LooksChange::IntervalPassed:
		Timer->setTime(Timer->getTime() + ImposterManager::RefreshInterval);
		break;
	case LooksChange::TurnedHalfRound:
		Tracked->setRotation(core::vector3df(0.f, 180.f, 0.f));
		Tracked->updateAbsolutePosition();
		break;
	case LooksChange::ColourMaskChanged:
		Tracked->getMaterial(0).ColorMask = video::ECP_GREEN | video::ECP_BLUE | video::ECP_ALPHA;
		break;
	case LooksChange::BillboardColourChanged:
		board->setColor(Green);
		break;
	case LooksChange::LightTurnedBeforeTheFirstFrame:
		break;
	}
	for (u32 frame = 0; frame < 5; ++frame)
		runFrame(20);
	EXPECT_EQ(manager->getCaptureCount() > captures, c.Retaken);
	EXPECT_LE(manager->getCaptureCount(), captures + 1) << "one retake for one change";
}

INSTANTIATE_TEST_SUITE_P(Watches, LooksWatchTest,
		::testing::Combine(::testing::Values(LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::None, false },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::LightMoved, true },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::ColourChanged, true },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::IntervalPassed, false },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::TurnedHalfRound, true },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::ColourMaskChanged, true },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::BillboardColourChanged, true },
								   LooksCase{ ImposterManager::ELW_AUTOMATIC, LooksChange::LightTurnedBeforeTheFirstFrame,
										   false },
								   LooksCase{ ImposterManager::ELW_EVERY_INTERVAL, LooksChange::LightMoved, false },
								   LooksCase{ ImposterManager::ELW_EVERY_INTERVAL, LooksChange::IntervalPassed, true },
								   LooksCase{ ImposterManager::ELW_NEVER, LooksChange::ColourChanged, false },
								   LooksCase{ ImposterManager::ELW_NEVER, LooksChange::InvalidatedByHand, true }),
				::testing::Values(Store::Budget, Store::Atlas)));

TEST_F(UserScenesTest, ChangedLooksWaitBehindPicturesOffTheirPlaceAndAreRetakenInTurn)
{
	// Three cubes side by side, each with a manager, one retake a frame.
	std::vector<scene::IMeshSceneNode*> cubes = { Tracked };
	for (const f32 x : { -2500.f, 2500.f })
		cubes.push_back(addCube(1000.f, Red, core::vector3df(x, 0.f, 0.f)));
	share(Store::Budget)->setCaptureLimit(1);
	Shared->setTimeLimit(0.f);
	std::vector<ImposterManager*> managers;
	for (scene::IMeshSceneNode* cube : cubes)
		managers.push_back(track(cube));
	runFrame(20);
	for (ImposterManager* manager : managers)
		ASSERT_TRUE(manager->hasPicture());

	// The first two change their looks; the third moves off its place.
	managers[0]->invalidatePicture();
	managers[1]->invalidatePicture();
	cubes[2]->setPosition(core::vector3df(2500.f, 300.f, 0.f));
	cubes[2]->updateAbsolutePosition();
	const auto captures = [&](u32 i) { return managers[i]->getCaptureCount(); };
	runFrame(20);
	EXPECT_EQ(captures(2), 2u) << "the picture off its place first";
	EXPECT_EQ(captures(0) + captures(1), 2u);
	runFrame(20);
	runFrame(20);
	EXPECT_EQ(captures(0), 2u);
	EXPECT_EQ(captures(1), 2u);
}

TEST_F(UserScenesTest, APictureInvalidatedByHandIsRetakenWithinTheIntervalWithoutABudget)
{
	ImposterManager* manager = track(Tracked);
	runFrame(20);
	ASSERT_EQ(manager->getCaptureCount(), 1u);
	runFrame(20);
	EXPECT_EQ(manager->getCaptureCount(), 1u) << "the interval holds";
	manager->invalidatePicture();
	runFrame(20);
	EXPECT_EQ(manager->getCaptureCount(), 2u);
	runFrame(20);
	EXPECT_EQ(manager->getCaptureCount(), 2u);
}

// ---------------------------------------------------------------------------
// A second view of the same frame

TEST_F(UserScenesTest, AMinimapCameraDrawnWithoutAnUpdateShowsTheNodeAsItself)
{
	// The minimap in the top right corner, clear of the cube in the main view.
	const core::rect<s32> window(0, 0, 800, 600);
	const core::rect<s32> minimap(500, 0, 800, 225);
	scene::ICameraSceneNode* side = addCamera(core::vector3df(8000.f, 0.f, 0.f));
	side->setAspectRatio(f32(minimap.getWidth()) / f32(minimap.getHeight()));
	Smgr->setActiveCamera(Camera);
	ImposterManager* manager = nullptr;
	const auto frameWithMinimap = [&] {
		Driver->beginScene(true, true, Background);
		Driver->setViewPort(window);
		Smgr->setActiveCamera(Camera);
		if (manager)
			manager->update();
		hideBoxLines();
		Smgr->drawAll();
		Driver->setViewPort(minimap);
		Smgr->setActiveCamera(side);
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		Driver->setViewPort(window);
		Smgr->setActiveCamera(Camera);
		return crop(frame, minimap);
	};
	const Image reference = frameWithMinimap();
	ASSERT_GT(drawnPixels(reference), 200u);
	manager = track(Tracked);

	for (u32 frame = 0; frame < 3; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		EXPECT_GE(silhouetteIou(frameWithMinimap(), reference), 0.95f);
		ASSERT_TRUE(manager->getImposter());
		Timer->setTime(Timer->getTime() + 500);
	}
}

using SplitScreenTest = UserScenesByStore;

TEST_P(SplitScreenTest, TwoStillViewsTakeNoMorePicturesAndEachHalfIsRight)
{
	// The grid alone: the fixture's cube would stand in its middle.
	Tracked->setVisible(false);
	share(GetParam());
	// 25 cubes in a grid, 9000 units from both eyes.
	std::vector<scene::IMeshSceneNode*> cubes;
	for (u32 i = 0; i < 25; ++i)
	{
		cubes.push_back(addCube(400.f, i % 2 ? Red : Green,
				core::vector3df((f32(i % 5) - 2.f) * 700.f, (f32(i / 5) - 2.f) * 700.f, 0.f)));
		track(cubes.back());
	}
	const core::rect<s32> halves[2] = { core::rect<s32>(0, 0, 400, 600), core::rect<s32>(400, 0, 800, 600) };
	scene::ICameraSceneNode* eyes[2] = { addCamera(core::vector3df(-1500.f, 600.f, -9000.f)),
		addCamera(core::vector3df(1500.f, -600.f, -9000.f)) };
	for (scene::ICameraSceneNode* eye : eyes)
		eye->setAspectRatio(400.f / 600.f);

	Image frame;
	for (u32 n = 0; n < 10; ++n)
	{
		Timer->setTime(Timer->getTime() + 20);
		Driver->beginScene(true, true, Background);
		Shared->beginFrame();
		u32 captures = 0;
		for (u32 view = 0; view < 2; ++view)
		{
			Smgr->setActiveCamera(eyes[view]);
			Driver->setViewPort(halves[view]);
			for (ImposterManager* manager : Managers)
				manager->update();
			Shared->captureQueued();
			captures += Shared->getCapturesThisFrame();
			hideBoxLines();
			Smgr->drawAll();
		}
		frame = readBackBuffer(Driver);
		Driver->endScene();
		if (n >= 3)
		{
			EXPECT_EQ(captures, 0u) << "frame " << n;
		}
	}

	// The same two views with every cube drawn as itself.
	for (ImposterManager* manager : Managers)
		if (manager->getImposter())
			manager->getImposter()->setVisible(false);
	for (scene::IMeshSceneNode* cube : cubes)
		cube->setVisible(true);
	hideBoxLines();
	Driver->beginScene(true, true, Background);
	for (u32 view = 0; view < 2; ++view)
	{
		Smgr->setActiveCamera(eyes[view]);
		Driver->setViewPort(halves[view]);
		Smgr->drawAll();
	}
	const Image meshes = readBackBuffer(Driver);
	Driver->endScene();
	for (u32 view = 0; view < 2; ++view)
	{
		EXPECT_GE(silhouetteIou(crop(frame, halves[view]), crop(meshes, halves[view])), 0.95f)
				<< (view ? "right" : "left") << " half";
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, SplitScreenTest, ::testing::Values(Store::Budget, Store::Atlas), storeParamName);

// ---------------------------------------------------------------------------
// Deleted in the user's order

using StoreDeletedFirstTest = UserScenesByStore;

TEST_P(StoreDeletedFirstTest, ItsManagersGoOnShowingTheirNodesAndLeaveCleanly)
{
	std::vector<scene::IMeshSceneNode*> cubes = { Tracked,
		addCube(600.f, Green, core::vector3df(1500.f, 0.f, 0.f)),
		addCube(600.f, Green, core::vector3df(-1500.f, 0.f, 0.f)) };
	const Image reference = sceneFrame();
	share(GetParam());
	for (scene::IMeshSceneNode* cube : cubes)
		track(cube);
	runFrame();
	for (ImposterManager* manager : Managers)
		ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());

	delete Shared;
	Shared = nullptr;
	for (u32 frame = 0; frame < 3; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		EXPECT_GE(silhouetteIou(runFrame(2500), reference), 0.95f);
		if (GetParam() == Store::Atlas)
		{
			// Its pages are gone with it: nothing holds a picture.
			for (scene::IMeshSceneNode* cube : cubes)
				EXPECT_TRUE(cube->isVisible());
		}
	}
	for (ImposterManager* manager : Managers)
		delete manager;
	Managers.clear();
	for (scene::IMeshSceneNode* cube : cubes)
		EXPECT_TRUE(cube->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreDeletedFirstTest, ::testing::Values(Store::Budget, Store::Atlas),
		storeParamName);

using ClearedSceneTest = UserScenesByStore;

// A game's next level: the managers deleted, the scene cleared, which takes
// an atlas's pages out of it with the rest, and the store kept.
TEST_P(ClearedSceneTest, TheNextLevelsFarNodesArePicturedAndDrawn)
{
	share(GetParam());
	track(Tracked);
	runFrame();
	ASSERT_TRUE(Managers[0]->getImposter() && Managers[0]->getImposter()->isVisible());
	for (ImposterManager* manager : Managers)
		delete manager;
	Managers.clear();
	Smgr->clear();

	Tracked = addCube(1000.f, Green, core::vector3df(300.f, 0.f, 0.f));
	Camera = addCamera(core::vector3df(0.f, 0.f, -8000.f));
	const Image reference = sceneFrame();
	ImposterManager* manager = track(Tracked);
	for (u32 frame = 0; frame < 3; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		EXPECT_GE(silhouetteIou(runFrame(16), reference), 0.95f);
		// Its picture, not the node itself.
		EXPECT_FALSE(Tracked->isVisible());
		EXPECT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	}
}

INSTANTIATE_TEST_SUITE_P(Stores, ClearedSceneTest, ::testing::Values(Store::Budget, Store::Atlas), storeParamName);

TEST_F(UserScenesTest, TheDeviceClosedAndDroppedBeforeTheManagersAndTheirAtlas)
{
	share(Store::Atlas);
	track(Tracked);
	track(addCube(600.f, Green, core::vector3df(1500.f, 0.f, 0.f)));
	// Two more of their own: a lone one and one with a budget.
	CaptureBudget* budget = new CaptureBudget;
	ImposterManager* lone = new ImposterManager(Device);
	lone->addNode(addCube(600.f, Green, core::vector3df(-1500.f, 0.f, 0.f)));
	ImposterManager* budgeted = new ImposterManager(Device, budget);
	budgeted->addNode(addCube(600.f, Green, core::vector3df(0.f, 1500.f, 0.f)));
	Driver->beginScene(true, true, Background);
	budget->beginFrame();
	Shared->beginFrame();
	for (ImposterManager* manager : { Managers[0], Managers[1], lone, budgeted })
		manager->update();
	budget->captureQueued();
	Shared->captureQueued();
	Smgr->drawAll();
	Driver->endScene();
	for (ImposterManager* manager : { Managers[0], Managers[1], lone, budgeted })
		EXPECT_TRUE(manager->hasPicture());

	Device->closeDevice();
	Device->drop();
	Device = nullptr;
	delete lone;
	delete budgeted;
	delete budget;
	deleteManagersAndStore();
}

// ---------------------------------------------------------------------------
// An atlas full of tiles: a shown picture keeps its tile

TEST_F(UserScenesTest, AShownPictureMadeByTheProgramKeepsItsTileInAFullAtlas)
{
	// Pages of one largest tile; a cube near enough to need a whole one.
	ImposterAtlas* atlas = static_cast<ImposterAtlas*>(share(Store::Atlas, ImposterPage::LargestTile));
	scene::IMeshSceneNode* big = addCube(3500.f, Red, core::vector3df(0.f));
	Tracked->setVisible(false); // inside the big one
	Camera->setPosition(core::vector3df(0.f, 0.f, -6000.f));
	refreshCamera(Camera);
	// The program takes this picture itself and updates the manager no more.
	ImposterManager* shown = track(big);
	Driver->beginScene(true, true, Background);
	shown->createImposter(big);
	Driver->endScene();
	ASSERT_TRUE(shown->hasPicture());
	ASSERT_EQ(u32(shown->getTile().getWidth()), ImposterPage::LargestTile);
	ASSERT_EQ(atlas->getPageCount(), 1u);

	// Another cube far beside the view, brought into it after the eviction age:
	// its first picture needs a tile, and the one page has none free.
	scene::IMeshSceneNode* other = addCube(1000.f, Green, core::vector3df(40000.f, 0.f, 0.f));
	ImposterManager* newcomer = track(other);
	Image frame;
	for (u32 n = 0; n < 400; ++n)
	{
		if (n == ImposterAtlas::EvictAfterFrames + 50)
			other->setPosition(core::vector3df(2500.f, 0.f, 0.f));
		Driver->beginScene(true, true, Background);
		atlas->beginFrame();
		newcomer->update();
		atlas->captureQueued();
		Smgr->drawAll();
		Driver->endScene();
	}
	EXPECT_TRUE(newcomer->hasPicture());
	EXPECT_TRUE(shown->hasPicture()) << atlas->getEvictions() << " tiles taken back";
	EXPECT_TRUE(shown->getImposter() && shown->getImposter()->isVisible());
	EXPECT_FALSE(big->isVisible());
}

// ---------------------------------------------------------------------------
// A new camera where a freed one lay

TEST_F(UserScenesTest, ANewCameraAtAFreedCamerasAddressGetsItsOwnView)
{
	track(Tracked);
	runFrame();
	ASSERT_TRUE(Managers[0]->hasPicture());

	// The first camera freed, then cameras made until one takes its memory.
	const void* freed = Camera;
	Smgr->setActiveCamera(0);
	Camera->remove();
	Camera = nullptr;
	const core::vector3df beside(6000.f, 0.f, -6000.f);
	std::vector<scene::ICameraSceneNode*> others;
	scene::ICameraSceneNode* camera = nullptr;
	for (u32 tries = 0; tries < 1000 && camera != freed; ++tries)
	{
		if (camera)
			others.push_back(camera);
		camera = Smgr->addCameraSceneNode(0, beside, core::vector3df(0.f), -1, false);
	}
	for (scene::ICameraSceneNode* other : others)
		other->remove();
	RecordProperty("SameAddress", camera == freed ? "yes" : "no");
	camera->setFarValue(50000.f);
	Smgr->setActiveCamera(camera);

	const Image frame = runFrame(100);
	Imposter* imposter = Managers[0]->getImposter();
	const bool imposterShown = imposter && imposter->isVisible();
	if (imposter)
		imposter->setVisible(false);
	Tracked->setVisible(true);
	const Image meshes = sceneFrame();
	if (imposter)
		imposter->setVisible(imposterShown);
	EXPECT_GE(silhouetteIou(frame, meshes), 0.95f) << (camera == freed ? "at" : "not at") << " the freed address";
}

// ---------------------------------------------------------------------------
// The program's own render target, bound when the capture runs

TEST_F(UserScenesTest, ACaptureLeavesTheProgramsRenderTargetBound)
{
	video::ITexture* target = Driver->addRenderTargetTexture(core::dimension2du(256, 256), "UsersTarget",
			video::ECF_A8R8G8B8);
	ASSERT_NE(target, nullptr);
	ImposterManager* manager = track(Tracked);
	const video::SColor black(255, 0, 0, 0);
	const video::SColor marker(255, 255, 0, 255);

	Driver->beginScene(true, true, Background);
	Driver->setRenderTarget(target, true, true, black);
	manager->update();
	ASSERT_EQ(manager->getCaptureCount(), 1u) << "a capture was due";
	Driver->draw2DRectangle(marker, core::rect<s32>(10, 10, 60, 60));
	Driver->setRenderTarget(0, false, false);
	const Image window = readBackBuffer(Driver);
	Driver->endScene();

	const Image drawn = readTexture(target);
	ASSERT_EQ(drawn.Width, 256u);
	EXPECT_TRUE(nearColor(drawn.at(30, 30), marker)) << "the marker is not in the program's target";
	EXPECT_FALSE(nearColor(window.at(30, 30), marker)) << "the marker landed in the window";
}

// ---------------------------------------------------------------------------
// A picture in a tile lies on the screen's pixels texel for texel

TEST_F(UserScenesTest, APictureInATileShowsEachPixelAsTheNodeWouldAtAnySize)
{
	scene::IAnimatedMesh* mesh = Smgr->getMesh("media/BO1.obj");
	ASSERT_NE(mesh, nullptr);
	Tracked->setVisible(false);
	share(Store::Atlas);
	std::vector<scene::IMeshSceneNode*> buildings;
	for (u32 i = 0; i < 4; ++i)
	{
		scene::IMeshSceneNode* node = Smgr->addMeshSceneNode(mesh->getMesh(0), 0, -1,
				core::vector3df(-6000.f + 4000.f * f32(i), 0.f, 0.f), core::vector3df(0.f, 30.f * f32(i), 0.f));
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		node->updateAbsolutePosition();
		buildings.push_back(node);
		track(node);
	}
	Camera->setFarValue(300000.f);
	// From 10 pixels tall to a tile of the largest side.
	u32 largest = 0;
	for (const f32 distance : { 60000.f, 30000.f, 15000.f, 5000.f })
	{
		SCOPED_TRACE(testing::Message() << "from " << distance);
		Camera->setPosition(core::vector3df(0.f, 2000.f, -distance));
		refreshCamera(Camera);
		const Image shown = runFrame(20);
		for (ImposterManager* manager : Managers)
			if (manager->getImposter() && manager->getImposter()->isVisible())
			{
				manager->getImposter()->setVisible(false);
				manager->getImposter()->getNode()->setVisible(true);
			}
		const Image reference = sceneFrame();
		ASSERT_GT(drawnPixels(reference), 300u);
		EXPECT_GE(silhouetteIou(shown, reference), 0.999f);
		for (ImposterManager* manager : Managers)
		{
			largest = core::max_(largest, u32(manager->getTile().getWidth()));
			manager->dropPicture();
		}
	}
	EXPECT_EQ(largest, ImposterPage::LargestTile);
}

TEST_F(UserScenesTest, APictureThroughAnOddSizedViewportLiesOnTheMesh)
{
	// A viewport of odd width and height, the node near its edge, where a
	// size halved in integers puts the rectangle furthest off.
	ViewPort = core::rect<s32>(0, 0, 341, 255);
	Camera->setPosition(core::vector3df(-4400.f, -2800.f, -8000.f));
	Camera->setTarget(core::vector3df(-4400.f, -2800.f, 0.f));
	Camera->setAspectRatio(f32(ViewPort.getWidth()) / f32(ViewPort.getHeight()));
	refreshCamera(Camera);
	const Image reference = sceneFrame();
	share(Store::Atlas);
	ImposterManager* manager = track(Tracked);
	const Image shown = runFrame();
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	const Mask mesh = silhouetteMask(reference, Background, 24);
	ASSERT_GT(mesh.count(), 100u);
	EXPECT_EQ(silhouetteMask(shown, Background, 24).bounds(), mesh.bounds());
	EXPECT_GE(silhouetteIou(shown, reference), 0.995f);
}

TEST_F(UserScenesTest, UnderAProjectionOfTheProgramsOwnTheQuadStaysBehindANearerMesh)
{
	// The camera's far value stays the engine's default, 3000; the
	// projection the program sets reaches 100000.
	core::matrix4 projection;
	projection.buildProjectionMatrixPerspectiveFovLH(core::PI / 2.5f, 800.f / 600.f, 1.f, 100000.f);
	Camera->setFarValue(3000.f);
	Camera->setProjectionMatrix(projection, false);
	refreshCamera(Camera);
	addCube(300.f, Green, core::vector3df(0.f, 0.f, -4000.f));
	const Image reference = sceneFrame();
	ImposterManager* manager = track(Tracked);
	const Image shown = runFrame(20);
	ASSERT_TRUE(manager->getImposter() && manager->getImposter()->isVisible());
	EXPECT_GT(manager->getImposter()->getCenter().Z, -600.f) << "the quad at the box, not at the far value";
	EXPECT_GE(silhouetteIou(shown, reference), 0.99f);
	const Mask both = intersectionOf(silhouetteMask(shown, Background, 24), silhouetteMask(reference, Background, 24));
	EXPECT_LT(meanColorError(shown, reference, both), 4.f) << "the nearer green cube drawn over";
}

} // end anonymous namespace
