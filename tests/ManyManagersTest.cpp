// Many imposter managers in one scene: the capture budget they share, their
// render targets, each building's own switch, and each picture on real pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "DemoScene.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! Colours far apart from each other and from both backgrounds.
const video::SColor CubeColors[] = {
	video::SColor(255, 255, 0, 0), video::SColor(255, 0, 255, 0), video::SColor(255, 255, 255, 0),
	video::SColor(255, 255, 0, 255), video::SColor(255, 0, 255, 255), video::SColor(255, 255, 128, 0),
};
const u32 CubeCount = sizeof(CubeColors) / sizeof(CubeColors[0]);

//! Pixels of one colour, within a tolerance, as a silhouette.
Mask colorMask(const Image& image, video::SColor color)
{
	Mask mask;
	mask.Width = image.Width;
	mask.Height = image.Height;
	mask.Bits.resize(image.Pixels.size());
	for (size_t i = 0; i < image.Pixels.size(); ++i)
		mask.Bits[i] = nearColor(image.Pixels[i], color, 40) ? 1 : 0;
	return mask;
}

//! Cubes of distinct colours, each with a manager, all sharing one budget.
class ManyManagersTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(10000);
		Camera = Smgr->addCameraSceneNode();
		Camera->setFarValue(50000.f);
	}

	void TearDown() override
	{
		if (Town)
			delete Town;
		else
			for (ImposterManager* manager : Managers)
			{
				if (manager->getImposter())
					manager->getImposter()->drop();
				delete manager;
			}
		if (Device)
			Device->drop();
	}

	//! A cube whose mesh is moved by offset, its node left at position.
	scene::IMeshSceneNode* addCube(video::SColor color, f32 size, const core::vector3df& offset,
			const core::vector3df& position = core::vector3df(0.f))
	{
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(core::vector3df(size));
		Smgr->getMeshManipulator()->setVertexColors(mesh, color);
		core::matrix4 move;
		move.setTranslation(offset);
		Smgr->getMeshManipulator()->transform(mesh, move);
		// The geometry creator makes an SMesh; its box follows the moved vertices.
		static_cast<scene::SMesh*>(mesh)->recalculateBoundingBox();
		scene::IMeshSceneNode* node = Smgr->addMeshSceneNode(mesh, 0, -1, position);
		mesh->drop();
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		// Where it stands from the first frame on, as drawing it once would make it.
		node->updateAbsolutePosition();
		Nodes.push_back(node);
		return node;
	}

	void addManagers()
	{
		for (scene::IMeshSceneNode* node : Nodes)
		{
			ImposterManager* manager = new ImposterManager(Device, Shared);
			manager->addNode(node);
			Managers.push_back(manager);
		}
	}

	//! Two rows of three cubes of side 800, 1000 apart in their meshes, the nodes at the origin.
	void addRows()
	{
		for (u32 i = 0; i < CubeCount; ++i)
			addCube(CubeColors[i], 800.f,
					core::vector3df((f32(i % 3) - 1.f) * 1000.f, (f32(i / 3) - 0.5f) * 1000.f, 0.f));
	}

	//! 7000 units in front of the rows, looking at their middle.
	void lookAtRows() { placeCamera(core::vector3df(0.f, 0.f, -7000.f), core::vector3df(0.f)); }

	void placeCamera(const core::vector3df& position, const core::vector3df& target)
	{
		Camera->setPosition(position);
		Camera->setTarget(target);
		refreshCamera(Camera);
	}

	//! One frame of a city's loop; which managers captured in it.
	std::vector<u32> runFrame(Image* frame = nullptr)
	{
		std::vector<u32> before;
		for (ImposterManager* manager : Managers)
			before.push_back(manager->getCaptureCount());
		Driver->beginScene(true, true, DemoClearColor);
		if (Town)
			Town->update();
		else
		{
			Shared->beginFrame();
			for (ImposterManager* manager : Managers)
				manager->update();
		}
		Smgr->drawAll();
		if (frame)
			*frame = readBackBuffer(Driver);
		Driver->endScene();
		std::vector<u32> captured;
		for (u32 i = 0; i < Managers.size(); ++i)
			if (Managers[i]->getCaptureCount() != before[i])
				captured.push_back(i);
		return captured;
	}

	//! The scene drawn with every node as its mesh, no box lines; the managers' state kept.
	Image meshFrame()
	{
		std::vector<bool> imposterShown;
		for (u32 i = 0; i < Managers.size(); ++i)
		{
			Imposter* imposter = Managers[i]->getImposter();
			imposterShown.push_back(imposter && imposter->isVisible());
			if (imposter)
				imposter->setVisible(false);
			Nodes[i]->setVisible(true);
			Nodes[i]->setDebugDataVisible(scene::EDS_OFF);
		}
		Driver->beginScene(true, true, DemoClearColor);
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		for (u32 i = 0; i < Managers.size(); ++i)
		{
			if (Imposter* imposter = Managers[i]->getImposter())
				imposter->setVisible(imposterShown[i]);
			Nodes[i]->setVisible(!imposterShown[i]);
			Nodes[i]->setDebugDataVisible(scene::EDS_BBOX);
		}
		return frame;
	}

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	CaptureBudget Budget;
	//! The budget the managers share: Budget unless a test gives another.
	CaptureBudget* Shared = &Budget;
	std::vector<scene::IMeshSceneNode*> Nodes;
	std::vector<ImposterManager*> Managers;
	//! When set, the nodes and managers are its own, and it updates them.
	City* Town = nullptr;
};

TEST_F(ManyManagersTest, EachHasARenderTargetOfItsOwnAndTheFirstKeepsTheDemosName)
{
	addRows();
	addManagers();
	std::vector<std::string> names;
	for (ImposterManager* manager : Managers)
	{
		ASSERT_NE(manager->getRenderTarget(), nullptr);
		names.push_back(manager->getRenderTarget()->getName().getPath().c_str());
	}
	EXPECT_EQ(names.front(), "Imposter256RTT");
	EXPECT_EQ(names[1], "Imposter256RTT-2");
	EXPECT_EQ(names.back(), "Imposter256RTT-" + std::to_string(CubeCount));
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
}

//! The same scene with a budget of one, then two captures a frame.
class SharedBudgetTest : public ManyManagersTest, public ::testing::WithParamInterface<u32>
{
protected:
	SharedBudgetTest() { Shared = &Wide; }

	CaptureBudget Wide{ GetParam() };
};

TEST_P(SharedBudgetTest, TakeTheirPicturesWithinTheBudgetOldestFirstAndEachIsItsOwnCube)
{
	const u32 perFrame = GetParam();
	// Frames in which every manager captures once, when all are due.
	const u32 round = CubeCount / perFrame;
	addRows();
	addManagers();
	lookAtRows();

	// The first round: all fell due together, the budget's pictures a frame, in turn.
	for (u32 frame = 0; frame < round; ++frame)
	{
		const std::vector<u32> captured = runFrame();
		ASSERT_EQ(captured.size(), perFrame) << "frame " << frame;
		for (u32 k = 0; k < perFrame; ++k)
			EXPECT_EQ(captured[k], frame * perFrame + k) << "equally overdue: in the order they asked";
		EXPECT_EQ(Wide.getCapturesThisFrame(), perFrame);
	}
	for (u32 i = 0; i < CubeCount; ++i)
	{
		ASSERT_NE(Managers[i]->getImposter(), nullptr);
		EXPECT_TRUE(Managers[i]->getImposter()->isVisible());
		EXPECT_FALSE(Nodes[i]->isVisible());
	}

	// Each picture holds its own cube and no other, and each imposter
	// covers what its cube covers in the frame drawn with the meshes.
	Image imposterFrame;
	EXPECT_TRUE(runFrame(&imposterFrame).empty()) << "the same time: nobody is due";
	const Image reference = meshFrame();
	for (u32 i = 0; i < CubeCount; ++i)
	{
		SCOPED_TRACE(testing::Message() << "cube " << i);
		const Image picture = readTexture(Managers[i]->getRenderTarget());
		u32 own = 0;
		u32 other = 0;
		for (u32 k = 0; k < CubeCount; ++k)
			(k == i ? own : other) += colorMask(picture, CubeColors[k]).count();
		EXPECT_GT(own, 256u * 256u / 4);
		EXPECT_EQ(other, 0u);
		const Mask expected = colorMask(reference, CubeColors[i]);
		ASSERT_GT(expected.count(), 1000u);
		EXPECT_GE(intersectionOverUnion(colorMask(imposterFrame, CubeColors[i]), expected), 0.95f);
	}

	// All overdue again, then a second a frame, half the interval: every
	// frame more pictures are due than the budget takes, and the oldest go
	// first, so each is retaken every round and none starves.
	std::vector<u32> lastCapture(CubeCount, 0);
	for (u32 i = 0; i < CubeCount; ++i)
		lastCapture[i] = i / perFrame;
	std::vector<u32> captures(CubeCount, 0);
	u32 time = Timer->getTime() + 2000;
	for (u32 frame = round; frame < 8 * round; ++frame)
	{
		time += 1000;
		Timer->setTime(time);
		const std::vector<u32> captured = runFrame();
		ASSERT_EQ(captured.size(), perFrame) << "frame " << frame;
		for (u32 i : captured)
		{
			EXPECT_EQ(frame - lastCapture[i], round) << "cube " << i << " at frame " << frame;
			lastCapture[i] = frame;
			++captures[i];
		}
	}
	for (u32 i = 0; i < CubeCount; ++i)
		EXPECT_EQ(captures[i], 7u) << "cube " << i;
}

INSTANTIATE_TEST_SUITE_P(CapturesAFrame, SharedBudgetTest, ::testing::Values(1u, 2u));

TEST_F(ManyManagersTest, AManagerThatWasOutOfViewComesFirstWhenItIsSeenAgain)
{
	addRows();
	// One more cube, far off to the side of the view: due all along, never seen.
	scene::IMeshSceneNode* aside = addCube(video::SColor(255, 128, 0, 255), 800.f,
			core::vector3df(30000.f, 0.f, 0.f));
	addManagers();
	lookAtRows();
	for (u32 frame = 0; frame < CubeCount; ++frame)
		runFrame();
	EXPECT_EQ(Managers.back()->getCaptureCount(), 0u);

	// Everyone due again; the one never pictured has the oldest picture by far.
	Timer->setTime(Timer->getTime() + 5000);
	Camera->setFarValue(100000.f);
	placeCamera(core::vector3df(15000.f, 1500.f, -40000.f), core::vector3df(15000.f, 0.f, 0.f));
	const std::vector<u32> first = runFrame();
	ASSERT_EQ(first.size(), 1u);
	EXPECT_EQ(first[0], 0u) << "nothing waited in the frame before: the first to ask";
	const std::vector<u32> second = runFrame();
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(second[0], Managers.size() - 1) << "the oldest picture of those refused";
	EXPECT_TRUE(Managers.back()->getImposter() && Managers.back()->getImposter()->isVisible());
	EXPECT_FALSE(aside->isVisible());
}

TEST_F(ManyManagersTest, AManagerDeletedWhileWaitingGivesItsTurnBack)
{
	addRows();
	addManagers();
	lookAtRows();
	// Frame 0 gives the first asker its picture; the second waits, first in line for frame 1.
	ASSERT_EQ(runFrame(), std::vector<u32>{ 0 });
	delete Managers[1];
	Managers.erase(Managers.begin() + 1);
	Nodes.erase(Nodes.begin() + 1);

	// The turn is not lost with the manager: the next in line takes it.
	EXPECT_EQ(runFrame(), std::vector<u32>{ 1 }) << "the manager that was third";
}

TEST_F(ManyManagersTest, EachSwitchesOnItsOwnDistance)
{
	// Nodes placed apart along Z, seen from behind the first; each cube's
	// distance from the camera decides for it alone.
	const f32 depths[] = { 0.f, 3000.f, 6000.f, 9000.f, 12000.f };
	for (u32 i = 0; i < 5; ++i)
		addCube(CubeColors[i], 300.f, core::vector3df(0.f), core::vector3df(0.f, 0.f, depths[i]));
	addManagers();

	struct Step
	{
		f32 CameraZ;
		u32 FirstFar; //!< cubes from this one on are far, the ones before near
	};
	// Distances from each camera position keep 1000 units or more from the threshold.
	const Step steps[] = { { -3500.f, 1 }, { -7000.f, 0 }, { 2500.f, 3 }, { 8500.f, 5 }, { -1000.f, 2 } };
	for (const Step& step : steps)
	{
		SCOPED_TRACE(testing::Message() << "camera at z " << step.CameraZ);
		placeCamera(core::vector3df(0.f, 600.f, step.CameraZ), core::vector3df(0.f, 0.f, step.CameraZ + 20000.f));
		// Long enough for every far one to get its turn.
		for (u32 frame = 0; frame < Managers.size(); ++frame)
		{
			Timer->setTime(Timer->getTime() + 2500);
			runFrame();
		}
		for (u32 i = 0; i < Managers.size(); ++i)
		{
			Imposter* imposter = Managers[i]->getImposter();
			const bool far = depths[i] > step.CameraZ && i >= step.FirstFar;
			SCOPED_TRACE(testing::Message() << "cube " << i);
			if (far)
			{
				ASSERT_NE(imposter, nullptr);
				EXPECT_TRUE(imposter->isVisible());
				EXPECT_FALSE(Nodes[i]->isVisible());
			}
			else
			{
				EXPECT_TRUE(Nodes[i]->isVisible());
				EXPECT_TRUE(!imposter || !imposter->isVisible());
			}
		}
	}
}

TEST_F(ManyManagersTest, WithTheScenesClearColourACaptureLeavesTheBackgroundAsTheLoopClearedIt)
{
	addRows();
	addManagers();
	for (ImposterManager* manager : Managers)
		manager->setCaptureClearColor(DemoClearColor);
	lookAtRows();

	Image frame;
	ASSERT_EQ(runFrame(&frame).size(), 1u);
	EXPECT_TRUE(nearColor(frame.at(0, 0), DemoClearColor, 0));
	EXPECT_TRUE(nearColor(frame.at(799, 599), DemoClearColor, 0));
	// The picture's background is still left out: the texels around the cube have alpha 0.
	const Image picture = readTexture(Managers[0]->getRenderTarget());
	EXPECT_EQ(picture.at(0, 0).getAlpha(), 0u);
	EXPECT_EQ(picture.at(0, 0).color & 0x00FFFFFFu, DemoClearColor.color & 0x00FFFFFFu);
	EXPECT_TRUE(nearColor(picture.at(128, 128), CubeColors[0], 40));
}

TEST_F(ManyManagersTest, ACityOfTurnedScaledBuildingsGetsItsPicturesOneAFrameAndEachIsRight)
{
	Town = new City;
	ASSERT_TRUE(Town->build(Device, 9));
	Nodes = Town->getBuildings();
	Managers = Town->getManagers();
	Camera->setNearValue(CityNearValue);
	Camera->setFarValue(CityFarValue);
	// The city program's start: buildings at every angle of the view.
	placeCamera(Town->getStartPosition(), Town->getStartTarget());

	for (u32 frame = 0; frame < 9; ++frame)
		EXPECT_EQ(runFrame().size(), 1u) << "frame " << frame;
	EXPECT_EQ(Town->getImposterCount(), 9u);
	EXPECT_EQ(Town->getMeshCount(), 0u);
	EXPECT_EQ(Town->getDrawnImposterCount(), 9u);

	// Every building stands, turns and is scaled its own way; the city with
	// its imposters has the silhouettes of the city with its meshes.
	Image imposterFrame;
	EXPECT_TRUE(runFrame(&imposterFrame).empty());
	const Image reference = meshFrame();
	const Mask expected = silhouetteMask(reference, DemoClearColor, 24);
	ASSERT_GT(expected.count(), 20000u);
	EXPECT_GE(intersectionOverUnion(silhouetteMask(imposterFrame, DemoClearColor, 24), expected), 0.95f);

	// At a corner of the city, the nearest come back as themselves, the rest stay imposters.
	const core::vector3df corner(-2000.f, 1500.f, -1500.f);
	placeCamera(corner, core::vector3df(2000.f, 0.f, 4000.f));
	runFrame();
	u32 near = 0;
	for (scene::IMeshSceneNode* node : Nodes)
		near += node->getAbsolutePosition().getDistanceFrom(corner) <= ImposterManager::FarDistance ? 1 : 0;
	ASSERT_GT(near, 0u);
	ASSERT_LT(near, 9u);
	EXPECT_EQ(Town->getMeshCount(), near);
	EXPECT_EQ(Town->getImposterCount(), 9u - near);

	// Looking out of the city, nothing of it is drawn, whatever stands for each building.
	placeCamera(corner, corner + core::vector3df(0.f, 0.f, -1000.f));
	runFrame();
	EXPECT_EQ(Town->getMeshCount() + Town->getImposterCount(), 9u);
	EXPECT_EQ(Town->getDrawnMeshCount(), 0u);
	EXPECT_EQ(Town->getDrawnImposterCount(), 0u);
}

} // end anonymous namespace
