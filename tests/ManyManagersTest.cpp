// Many imposter managers in one scene: the capture budget they share, their
// render targets, each building's own switch, and each picture on real pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>
#include <imposter/ImposterPage.h>

#include "City.h"
#include "DemoScene.h"
#include "Readback.h"
#include "OpenGLDeviceTest.h"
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
class ManyManagersTest : public OpenGLDeviceTest
{
protected:
	void SetUp() override
	{
		OpenGLDeviceTest::SetUp();
		if (HasFatalFailure())
			return;
		Camera = Smgr->addCameraSceneNode();
		Camera->setFarValue(50000.f);
	}

	void TearDown() override
	{
		if (Town)
			delete Town;
		else
			for (ImposterManager* manager : Managers)
				delete manager;
		delete Atlas;
		OpenGLDeviceTest::TearDown();
	}

	//! The managers made after this share an atlas of pages of that side instead of Budget.
	void useAtlas(u32 pageSize = ImposterAtlas::DefaultPageSize)
	{
		Atlas = new ImposterAtlas(Device, pageSize);
		Shared = Atlas;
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
	/** The scene is drawn only once a start-up of the budget is over, as a
	program that shows its progress meanwhile draws it. */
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
			Shared->captureQueued();
		}
		if (Town || !Shared->isStartingUp())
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

	//! The IoU of one cube's pixels in imposterFrame against reference, the same view drawn with meshes.
	static f32 cubeIou(const Image& imposterFrame, const Image& reference, u32 cube)
	{
		const video::SColor color = CubeColors[cube % CubeCount];
		return intersectionOverUnion(colorMask(imposterFrame, color), colorMask(reference, color));
	}

	//! The smallest IoU of a cube's pixels in imposterFrame against the same view drawn with meshes.
	f32 worstCubeIou(const Image& imposterFrame)
	{
		const Image reference = meshFrame();
		f32 worst = 1.f;
		for (u32 i = 0; i < Nodes.size(); ++i)
			worst = core::min_(worst, cubeIou(imposterFrame, reference, i));
		return worst;
	}

	//! The same for one cube.
	f32 cubeIou(const Image& imposterFrame, u32 cube) { return cubeIou(imposterFrame, meshFrame(), cube); }

	//! The largest picture error among the managers, from the camera as it stands.
	f32 largestError()
	{
		f32 largest = 0.f;
		for (ImposterManager* manager : Managers)
			largest = core::max_(largest, manager->getPictureError());
		return largest;
	}

	scene::ICameraSceneNode* Camera = nullptr;
	CaptureBudget Budget;
	//! The budget the managers share: Budget unless a test gives another.
	CaptureBudget* Shared = &Budget;
	std::vector<scene::IMeshSceneNode*> Nodes;
	std::vector<ImposterManager*> Managers;
	//! When set, the nodes and managers are its own, and it updates them.
	City* Town = nullptr;
	ImposterAtlas* Atlas = nullptr;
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

	// The first two deleted, their names are free, and new managers' names
	// never those the others keep.
	for (u32 i : { 0u, 1u })
	{
		delete Managers[i];
		EXPECT_EQ(Driver->findTexture(names[i].c_str()), nullptr) << names[i];
	}
	for (u32 i : { 0u, 1u })
	{
		Managers[i] = new ImposterManager(Device, Shared);
		Managers[i]->addNode(Nodes[i]);
		names[i] = Managers[i]->getRenderTarget()->getName().getPath().c_str();
	}
	EXPECT_EQ(names[0], "Imposter256RTT");
	std::sort(names.begin(), names.end());
	EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
	for (const std::string& name : names)
		EXPECT_NE(Driver->findTexture(name.c_str()), nullptr) << name;
}

//! The same scene with the fixed refresh shared, one, then two captures a frame.
class FixedRefreshTest : public ManyManagersTest, public ::testing::WithParamInterface<u32>
{
protected:
	FixedRefreshTest()
	{
		Wide.setOrder(CaptureBudget::ECO_OLDEST_FIRST);
		Wide.setCaptureLimit(GetParam());
		Wide.setTimeLimit(0.f);
		Shared = &Wide;
	}

	CaptureBudget Wide;
};

TEST_P(FixedRefreshTest, TakeTheirPicturesWithinTheCountOldestFirstAndEachIsItsOwnCube)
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

INSTANTIATE_TEST_SUITE_P(CapturesAFrame, FixedRefreshTest, ::testing::Values(1u, 2u));

TEST_F(ManyManagersTest, WithTheFixedRefreshAManagerThatWasOutOfViewComesFirstWhenItIsSeenAgain)
{
	Budget.setOrder(CaptureBudget::ECO_OLDEST_FIRST);
	Budget.setCaptureLimit(1);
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
	EXPECT_EQ(first[0], Managers.size() - 1) << "the oldest picture goes first";
	EXPECT_TRUE(Managers.back()->getImposter() && Managers.back()->getImposter()->isVisible());
	EXPECT_FALSE(aside->isVisible());
	const std::vector<u32> second = runFrame();
	ASSERT_EQ(second.size(), 1u);
	EXPECT_EQ(second[0], 0u) << "then the others, equally old, in the order they asked";
}

TEST_F(ManyManagersTest, AManagerDeletedAfterItAskedGivesItsTurnToTheNext)
{
	Budget.setCaptureLimit(1);
	addRows();
	addManagers();
	lookAtRows();
	runFrame();
	// Every picture now off by more than the threshold; the largest error is deleted before its turn.
	placeCamera(core::vector3df(-600.f, 300.f, -6500.f), core::vector3df(0.f));
	Shared->beginFrame();
	for (ImposterManager* manager : Managers)
		manager->update();
	std::vector<f32> errors;
	for (ImposterManager* manager : Managers)
		errors.push_back(manager->getPictureError());
	const u32 largest = u32(std::max_element(errors.begin(), errors.end()) - errors.begin());
	errors[largest] = 0.f;
	const u32 next = u32(std::max_element(errors.begin(), errors.end()) - errors.begin());
	ASSERT_GT(errors[next], Budget.getErrorThreshold());
	delete Managers[largest];
	Managers[largest] = nullptr;

	Shared->captureQueued();
	EXPECT_EQ(Shared->getCapturesThisFrame(), 1u) << "the turn is not lost with the manager";
	for (u32 i = 0; i < Managers.size(); ++i)
	{
		if (Managers[i])
		{
			EXPECT_EQ(Managers[i]->getCaptureCount(), i == next ? 2u : 1u) << "cube " << i;
		}
	}
	Managers.erase(Managers.begin() + largest);
	Nodes.erase(Nodes.begin() + largest);
}

// ---------------------------------------------------------------------------
// Pictures retaken by error, within a time budget

TEST_F(ManyManagersTest, NodesComingIntoViewGetTheirPicturesThatFrameAndAStillCameraTakesNoMore)
{
	Budget.setCaptureLimit(1);
	Budget.setTimeLimit(0.0001f);
	addRows();
	addManagers();
	// Looking away, nobody asks.
	placeCamera(core::vector3df(0.f, 0.f, -7000.f), core::vector3df(0.f, 0.f, -20000.f));
	EXPECT_TRUE(runFrame().empty());

	// Turned to the rows: every picture in the frame that first sees them, past both limits.
	lookAtRows();
	Image frame;
	EXPECT_EQ(runFrame(&frame).size(), CubeCount);
	EXPECT_EQ(Budget.getFirstPicturesThisFrame(), CubeCount);
	EXPECT_EQ(Budget.getFirstPicturesOwed(), 0u);
	EXPECT_FALSE(Budget.isStartingUp()) << "no start-up unless the program begins one";
	for (u32 i = 0; i < CubeCount; ++i)
	{
		EXPECT_TRUE(Managers[i]->hasPicture()) << "cube " << i;
		EXPECT_FALSE(Nodes[i]->isVisible()) << "cube " << i;
	}
	EXPECT_GE(worstCubeIou(frame), 0.95f);

	// Standing still the pictures stay right, and none is retaken, however long.
	for (u32 frame = 0; frame < 30; ++frame)
	{
		Timer->setTime(Timer->getTime() + 1000);
		EXPECT_TRUE(runFrame().empty()) << "frame " << frame;
	}
	EXPECT_LT(largestError(), 0.01f) << "zero, but for rounding";
}

//! Limits of a frame's captures, and how many of six pictures, all wrong, a frame retakes.
struct LimitCase
{
	const char* Name;
	f32 TimeLimit;
	u32 CaptureLimit;
	u32 Expected;
};

const LimitCase LimitCases[] = {
	{ "TimeSpentAfterOne", 0.0001f, 0, 1 },
	{ "TimeEnoughForAll", 10000.f, 0, CubeCount },
	{ "CountOfTwo", 0.f, 2, 2 },
	{ "NoLimit", 0.f, 0, CubeCount },
};

class LimitTest : public ManyManagersTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LimitTest, ALimitedFrameRetakesTheLargestErrorsAndTheRestWait)
{
	const LimitCase& c = GetParam();
	Budget.setTimeLimit(c.TimeLimit);
	Budget.setCaptureLimit(c.CaptureLimit);
	addRows();
	addManagers();
	lookAtRows();
	runFrame();

	// Stepped aside and up: every picture off by more than the threshold, each its own amount.
	placeCamera(core::vector3df(-500.f, 400.f, -6600.f), core::vector3df(0.f));
	std::vector<f32> errors;
	for (ImposterManager* manager : Managers)
		errors.push_back(manager->getPictureError());
	std::vector<f32> sorted = errors;
	std::sort(sorted.begin(), sorted.end());
	ASSERT_GT(sorted.front(), Budget.getErrorThreshold());

	const std::vector<u32> captured = runFrame();
	ASSERT_EQ(captured.size(), c.Expected);
	EXPECT_EQ(Budget.getRefusedThisFrame(), CubeCount - c.Expected);
	for (u32 i : captured)
		EXPECT_GE(errors[i], sorted[CubeCount - c.Expected]) << "cube " << i << " is not among the largest errors";
	// The ones left wait for the next frames, and their pictures are retaken there.
	u32 frames = 1;
	while (largestError() > Budget.getErrorThreshold() && frames < CubeCount)
	{
		runFrame();
		++frames;
	}
	EXPECT_LE(largestError(), Budget.getErrorThreshold());
	EXPECT_EQ(frames, (CubeCount + c.Expected - 1) / c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest, ::testing::ValuesIn(LimitCases),
		[](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// A large scene's start-up: its first pictures over frames

//! The start-up's limits of a frame's first pictures, and how many of six a frame then takes.
struct StartUpCase
{
	const char* Name;
	f32 TimeLimit;
	u32 CaptureLimit;
	u32 PerFrame;
};

const StartUpCase StartUpCases[] = {
	{ "TwoAFrame", 0.f, 2, 2 },
	{ "TimeSpentAfterOne", 0.0001f, 0, 1 },
	{ "NoLimit", 0.f, 0, CubeCount },
};

//! The rows under a start-up, drawn as a program that shows its progress instead draws them.
class StartUpTest : public ManyManagersTest, public ::testing::WithParamInterface<StartUpCase>
{
protected:
	void SetUp() override
	{
		ManyManagersTest::SetUp();
		if (HasFatalFailure())
			return;
		// The retakes' limits, tighter than the start-up's: those are its own.
		Budget.setCaptureLimit(1);
		Budget.setTimeLimit(0.0001f);
		addRows();
		addManagers();
		// Nothing of a capture shows in the window: it is left as the loop cleared it.
		for (ImposterManager* manager : Managers)
			manager->setCaptureClearColor(DemoClearColor);
	}

	u32 picturedCount() const
	{
		u32 count = 0;
		for (ImposterManager* manager : Managers)
			count += manager->hasPicture() ? 1 : 0;
		return count;
	}
};

TEST_P(StartUpTest, TakesTheFirstPicturesOverFramesWithinItsLimitsShowingNothingThenEndsByItself)
{
	const StartUpCase& c = GetParam();
	lookAtRows();
	Budget.beginStartUp(c.TimeLimit, c.CaptureLimit);
	ASSERT_TRUE(Budget.isStartingUp());
	u32 owed = CubeCount;
	u32 frames = 0;
	while (Budget.isStartingUp() && frames < CubeCount)
	{
		Image frame;
		const u32 captured = u32(runFrame(&frame).size());
		++frames;
		const u32 expected = core::min_(c.PerFrame, owed);
		EXPECT_EQ(captured, expected) << "frame " << frames;
		EXPECT_EQ(Budget.getFirstPicturesThisFrame(), expected) << "frame " << frames;
		owed -= core::min_(captured, owed);
		EXPECT_EQ(Budget.getFirstPicturesOwed(), owed) << "frame " << frames;
		EXPECT_EQ(picturedCount(), CubeCount - owed) << "frame " << frames;
		EXPECT_EQ(Budget.isStartingUp(), owed > 0) << "frame " << frames;
		if (Budget.isStartingUp())
		{
			EXPECT_EQ(silhouetteMask(frame, DemoClearColor).count(), 0u) << "frame " << frames << " shows a cube";
		}
	}
	EXPECT_EQ(frames, (CubeCount + c.PerFrame - 1) / c.PerFrame);

	// Over, the scene appears whole, every cube its own picture, and a still camera takes no more.
	Image frame;
	EXPECT_TRUE(runFrame(&frame).empty());
	for (u32 i = 0; i < CubeCount; ++i)
		EXPECT_FALSE(Nodes[i]->isVisible()) << "cube " << i << " is drawn as its mesh";
	EXPECT_GE(worstCubeIou(frame), 0.95f);
}

INSTANTIATE_TEST_SUITE_P(Limits, StartUpTest, ::testing::ValuesIn(StartUpCases),
		[](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.Name); });

TEST_F(StartUpTest, OnceOverANodeComingIntoViewGetsItsFirstPictureInThatFrame)
{
	// From far to the left, some cubes out of view.
	placeCamera(core::vector3df(-7000.f, 0.f, -7000.f), core::vector3df(-7000.f, 0.f, 0.f));
	Budget.beginStartUp(0.f, 1);
	for (u32 frame = 0; frame < CubeCount && Budget.isStartingUp(); ++frame)
		runFrame();
	ASSERT_FALSE(Budget.isStartingUp());
	const u32 pictured = picturedCount();
	ASSERT_GT(pictured, 0u);
	ASSERT_LT(pictured, CubeCount);

	// Turned to all of them: the new ones in this frame, past the start-up's limit and the retakes'.
	lookAtRows();
	runFrame();
	EXPECT_EQ(Budget.getFirstPicturesThisFrame(), CubeCount - pictured);
	EXPECT_EQ(Budget.getFirstPicturesOwed(), 0u);
	EXPECT_FALSE(Budget.isStartingUp());
	for (u32 i = 0; i < CubeCount; ++i)
		EXPECT_FALSE(Nodes[i]->isVisible()) << "cube " << i << " is drawn as its mesh";
}

//! A flight sideways, then towards the rows, 50 units a frame, with no count limit and with two
//! a frame; the pictures in render targets of their own, or in an atlas.
class FlightTest : public ManyManagersTest, public ::testing::WithParamInterface<std::tuple<u32, bool>>
{
};

TEST_P(FlightTest, WhileTheCameraFliesTheErrorStaysBoundedAndThePicturesRight)
{
	const u32 limit = std::get<0>(GetParam());
	if (std::get<1>(GetParam()))
		useAtlas();
	CaptureBudget& Budget = *Shared;
	Budget.setTimeLimit(0.f);
	Budget.setCaptureLimit(limit);
	// A pixel: the cubes, a hundred pixels wide, then keep their IoU above 0.95 even limited,
	// while the camera moves sideways.
	Budget.setErrorThreshold(1.f);
	addRows();
	addManagers();
	const core::vector3df start(-750.f, 200.f, -7000.f);
	placeCamera(start, core::vector3df(0.f));
	runFrame();

	// With no limit every wrong picture is retaken at once; with one of two a
	// frame, each of the six waits at most three frames, and grows by about
	// 0.7 pixels a frame meanwhile.
	const f32 bound = limit ? Budget.getErrorThreshold() + 2.f : Budget.getErrorThreshold();
	u32 captures = 0;
	for (u32 frame = 0; frame < 60; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		const f32 sideways = 50.f * f32(core::min_(frame, 30u));
		const f32 towards = 50.f * f32(frame > 30 ? frame - 30 : 0);
		placeCamera(start + core::vector3df(sideways, 0.f, towards), core::vector3df(0.f));
		Image shown;
		captures += u32(runFrame(frame % 6 == 0 ? &shown : nullptr).size());
		EXPECT_LE(largestError(), bound);
		if (frame % 6 == 0)
		{
			// Nearing, every picture is magnified: a picture lying on the
			// pixels texel for texel then has its edges up to half a pixel
			// off until it is retaken, which costs a cube a hundred pixels
			// wide a few hundredths of its IoU.
			EXPECT_GE(worstCubeIou(shown), towards > 0.f ? 0.92f : 0.95f);
		}
	}
	EXPECT_GT(captures, 0u);
	if (limit)
	{
		EXPECT_LE(captures, 60u * limit);
	}
}

INSTANTIATE_TEST_SUITE_P(CaptureLimits, FlightTest, ::testing::Combine(::testing::Values(0u, 2u), ::testing::Bool()),
		[](const ::testing::TestParamInfo<std::tuple<u32, bool>>& info) {
			return "Limit" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Atlas" : "OwnTargets");
		});

TEST_F(ManyManagersTest, APictureOverTheThresholdThatAlwaysHasTheSmallestErrorDoesNotStarve)
{
	Budget.setTimeLimit(0.f);
	Budget.setCaptureLimit(1);
	Budget.setErrorThreshold(0.05f);
	// Five cubes 7000 units out and one 20000 out, whose parallax is an eighth of theirs.
	for (u32 i = 0; i < 5; ++i)
		addCube(CubeColors[i], 800.f, core::vector3df((f32(i) - 2.f) * 1000.f, 0.f, 0.f));
	scene::IMeshSceneNode* distant = addCube(CubeColors[5], 800.f, core::vector3df(0.f, 1500.f, 13000.f));
	addManagers();
	ImposterManager* distantManager = Managers.back();
	placeCamera(core::vector3df(0.f, 300.f, -7000.f), core::vector3df(0.f, 500.f, 0.f));
	runFrame();
	ASSERT_TRUE(distantManager->hasPicture());
	ASSERT_FALSE(distant->isVisible());

	// The camera steps between two places either side, a frame at each: a
	// near cube pictured at one is wrong at the other, so that one always
	// asks with a larger error than the distant cube, which is wrong at both.
	const u32 before = distantManager->getCaptureCount();
	u32 frame = 0;
	for (; frame < 3 * CaptureBudget::MaxWaitFrames && distantManager->getCaptureCount() == before; ++frame)
	{
		placeCamera(core::vector3df(frame % 2 ? 200.f : -200.f, 300.f, -7000.f), core::vector3df(0.f, 500.f, 0.f));
		const f32 distantError = distantManager->getPictureError();
		f32 nearError = 0.f;
		for (u32 i = 0; i < 5; ++i)
			nearError = core::max_(nearError, Managers[i]->getPictureError());
		ASSERT_GT(distantError, Budget.getErrorThreshold());
		ASSERT_GT(nearError, distantError);
		EXPECT_EQ(runFrame().size(), 1u);
	}
	EXPECT_GT(distantManager->getCaptureCount(), before) << "starved";
	// Near cubes that have waited as long go first, one a frame.
	EXPECT_LE(frame, CaptureBudget::MaxWaitFrames + CubeCount);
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
	ASSERT_EQ(runFrame(&frame).size(), CubeCount) << "every first picture in the first frame";
	EXPECT_TRUE(nearColor(frame.at(0, 0), DemoClearColor, 0));
	EXPECT_TRUE(nearColor(frame.at(799, 599), DemoClearColor, 0));
	// The picture's background is still left out: the texels around the cube have alpha 0.
	const Image picture = readTexture(Managers[0]->getRenderTarget());
	EXPECT_EQ(picture.at(0, 0).getAlpha(), 0u);
	EXPECT_EQ(picture.at(0, 0).color & 0x00FFFFFFu, DemoClearColor.color & 0x00FFFFFFu);
	EXPECT_TRUE(nearColor(picture.at(128, 128), CubeColors[0], 40));
}

//! The city with its pictures in an atlas, and in render targets of their own.
class CityStoreTest : public ManyManagersTest, public ::testing::WithParamInterface<City::E_PICTURE_STORE>
{
};

TEST_P(CityStoreTest, ACityOfTurnedScaledBuildingsGetsItsPicturesInItsFirstFrameAndEachIsRight)
{
	Town = new City(GetParam());
	ASSERT_TRUE(Town->build(Device, 9));
	Nodes = Town->getBuildings();
	Managers = Town->getManagers();
	Camera->setNearValue(CityNearValue);
	Camera->setFarValue(CityFarValue);
	// The city program's start: buildings at every angle of the view.
	placeCamera(Town->getStartPosition(), Town->getStartTarget());

	EXPECT_EQ(Town->getBuildingsWithoutRenderTarget(), 0u);
	EXPECT_EQ(runFrame().size(), 9u) << "first pictures, past the time limit";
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

	// Standing still, the pictures are right: none is retaken, however long.
	for (u32 frame = 0; frame < 20; ++frame)
	{
		Timer->setTime(Timer->getTime() + 500);
		EXPECT_TRUE(runFrame().empty()) << "frame " << frame;
	}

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

// Managers sharing an atlas: their pictures in tiles of its pages, each page
// drawn in one call.

//! The larger side, in pixels, of the screen rectangle around an imposter's quad.
f32 quadPixels(scene::ISceneManager* smgr, const Imposter& imposter)
{
	core::rect<s32> rect;
	for (u32 k = 0; k < 4; ++k)
	{
		const core::position2di corner = smgr->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(
				imposter.getVertex(k).Pos, smgr->getActiveCamera(), true);
		if (k == 0)
			rect = core::rect<s32>(corner, corner);
		else
			rect.addInternalPoint(corner);
	}
	return f32(core::max_(rect.getWidth(), rect.getHeight()));
}

TEST_F(ManyManagersTest, InAnAtlasThePicturesShareOnePageInTilesOfTheirOwnDrawnInOneCall)
{
	const u32 texturesBefore = Driver->getTextureCount();
	useAtlas();
	addRows();
	addManagers();
	lookAtRows();
	Image frame;
	ASSERT_EQ(runFrame(&frame).size(), CubeCount);
	EXPECT_GE(worstCubeIou(frame), 0.95f);

	// One page, one texture more: no manager made a render target or a camera of its own.
	ASSERT_EQ(Atlas->getPageCount(), 1u);
	EXPECT_EQ(Driver->getTextureCount(), texturesBefore + 1);
	ImposterPage* page = Atlas->getPage(0);
	EXPECT_EQ(Atlas->getTileCount(), CubeCount);
	u64 bytes = 0;
	for (u32 i = 0; i < CubeCount; ++i)
	{
		SCOPED_TRACE(testing::Message() << "cube " << i);
		ImposterManager* manager = Managers[i];
		ASSERT_EQ(manager->getPage(), page);
		EXPECT_EQ(manager->getRenderTarget(), page->getTexture());
		// About one texel a pixel: the tile holds the quad and its border, and a smaller one would not.
		const core::rect<s32>& tile = manager->getTile();
		const f32 pixels = quadPixels(Smgr, *manager->getImposter());
		EXPECT_EQ(u32(tile.getWidth()), ImposterPage::tileSide(u32(std::ceil(pixels)) + 2));
		EXPECT_EQ(tile.getWidth(), tile.getHeight());
		bytes += 4 * u64(tile.getArea());
		for (u32 k = 0; k < i; ++k)
			EXPECT_FALSE(tile.isRectCollided(Managers[k]->getTile())) << "shares texels with cube " << k;
	}
	EXPECT_EQ(Atlas->getTileBytes(), bytes);

	// Each tile holds its own cube and no other.
	const Image texture = readTexture(page->getTexture());
	for (u32 i = 0; i < CubeCount; ++i)
	{
		const core::rect<s32>& tile = Managers[i]->getTile();
		u32 own = 0;
		u32 other = 0;
		for (s32 y = tile.UpperLeftCorner.Y; y < tile.LowerRightCorner.Y; ++y)
			for (s32 x = tile.UpperLeftCorner.X; x < tile.LowerRightCorner.X; ++x)
				for (u32 k = 0; k < CubeCount; ++k)
					if (nearColor(texture.Pixels[y * texture.Width + x], CubeColors[k], 40))
						(k == i ? own : other) += 1;
		EXPECT_GT(own, u32(tile.getArea()) / 8) << "cube " << i;
		EXPECT_EQ(other, 0u) << "cube " << i;
	}

	// The imposters are no nodes of the scene: the page holds them.
	EXPECT_EQ(page->getImposterCount(), CubeCount);
	for (ImposterManager* manager : Managers)
		EXPECT_EQ(manager->getImposter()->getParent(), nullptr);

	// Every frame one draw call for all the quads; a quad hidden is left out
	// at once; looking away, their quads are culled, each still shown, and
	// the page draws nothing.
	const u32 draws = page->getDrawCount();
	runFrame();
	EXPECT_EQ(page->getDrawCount(), draws + 1);
	EXPECT_EQ(page->getQuadsDrawn(), CubeCount);
	Managers[0]->getImposter()->setVisible(false);
	Driver->beginScene(true, true, DemoClearColor);
	Smgr->drawAll();
	Driver->endScene();
	EXPECT_EQ(page->getQuadsDrawn(), CubeCount - 1);
	Managers[0]->getImposter()->setVisible(true);
	runFrame();
	EXPECT_EQ(page->getQuadsDrawn(), CubeCount);
	placeCamera(core::vector3df(0.f, 0.f, -7000.f), core::vector3df(0.f, 0.f, -20000.f));
	runFrame();
	for (ImposterManager* manager : Managers)
		EXPECT_TRUE(manager->getImposter()->isVisible() && Smgr->isCulled(manager->getImposter()));
	EXPECT_EQ(page->getDrawCount(), draws + 3);
}

TEST_F(ManyManagersTest, InAnAtlasACaptureClearsItsOwnTileAloneAndATileFollowsTheSizeOnScreen)
{
	useAtlas();
	Atlas->setTimeLimit(0.f);
	addRows();
	addManagers();
	lookAtRows();
	runFrame();
	const Image before = readTexture(Atlas->getPage(0)->getTexture());

	// Retaken from a step aside, the first cube's tile is redrawn, every other texel kept.
	placeCamera(core::vector3df(60.f, 0.f, -7000.f), core::vector3df(0.f));
	const core::rect<s32> tile = Managers[0]->getTile();
	Managers[0]->refreshImposter(Managers[0]->getImposter());
	ASSERT_EQ(Managers[0]->getTile(), tile) << "the same size on screen keeps its tile";
	const Image after = readTexture(Atlas->getPage(0)->getTexture());
	u32 changedInside = 0;
	u32 changedOutside = 0;
	for (s32 y = 0; y < s32(after.Height); ++y)
		for (s32 x = 0; x < s32(after.Width); ++x)
			if (after.Pixels[y * after.Width + x] != before.Pixels[y * before.Width + x])
				(tile.isPointInside(core::position2di(x, y)) ? changedInside : changedOutside) += 1;
	EXPECT_GT(changedInside, 0u);
	EXPECT_EQ(changedOutside, 0u);

	// Nearer, the picture takes a larger tile, and stays right; farther a smaller one.
	const struct { f32 Distance; const char* Name; } poses[] = { { 5600.f, "near" }, { 16000.f, "far" } };
	for (const auto& pose : poses)
	{
		SCOPED_TRACE(pose.Name);
		const u32 side = u32(Managers[4]->getTile().getWidth());
		placeCamera(core::vector3df(0.f, 0.f, -pose.Distance), core::vector3df(0.f));
		Image frame;
		runFrame(&frame);
		const u32 now = u32(Managers[4]->getTile().getWidth());
		EXPECT_EQ(now, ImposterPage::tileSide(u32(std::ceil(quadPixels(Smgr, *Managers[4]->getImposter()))) + 2));
		EXPECT_TRUE(pose.Distance < 7000.f ? now > side : now < side) << side << " then " << now;
		if (pose.Distance < 7000.f)
		{
			EXPECT_GE(worstCubeIou(frame), 0.95f);
		}
	}
}

TEST_F(ManyManagersTest, AFullAtlasTakesBackTilesOfNodesLongOutOfViewBeforeItAddsAPage)
{
	// Pages of one largest tile, and two cubes large enough for one each, far apart.
	useAtlas(ImposterPage::LargestTile);
	addCube(CubeColors[0], 4500.f, core::vector3df(0.f));
	addCube(CubeColors[1], 4500.f, core::vector3df(0.f), core::vector3df(40000.f, 0.f, 0.f));
	addManagers();
	// Each looked at from 8000 units, the other far beside the view.
	const auto lookAt = [&](u32 cube) {
		const core::vector3df at = Nodes[cube]->getAbsolutePosition();
		placeCamera(at - core::vector3df(0.f, 0.f, 8000.f), at);
	};
	lookAt(0);
	runFrame();
	ASSERT_TRUE(Managers[0]->hasPicture());
	ASSERT_EQ(u32(Managers[0]->getTile().getWidth()), ImposterPage::LargestTile);
	// The first cube unseen for long, the second takes its tile: no page more.
	lookAt(1);
	for (u32 frame = 0; frame <= ImposterAtlas::EvictAfterFrames; ++frame)
		Shared->beginFrame();
	Image frame;
	runFrame(&frame);
	EXPECT_TRUE(Managers[1]->hasPicture());
	EXPECT_EQ(Atlas->getPageCount(), 1u);
	EXPECT_EQ(Atlas->getEvictions(), 1u);
	EXPECT_FALSE(Managers[0]->hasPicture());
	EXPECT_GE(cubeIou(frame, 1), 0.95f);

	// Seen again at once, the first gets a first picture, in a page of its own:
	// the second's tile is no one's to take back.
	lookAt(0);
	ASSERT_EQ(runFrame(&frame).size(), 1u);
	EXPECT_TRUE(Managers[0]->hasPicture());
	EXPECT_TRUE(Managers[1]->hasPicture());
	EXPECT_EQ(Atlas->getPageCount(), 2u);
	EXPECT_EQ(Atlas->getEvictions(), 1u);
	EXPECT_GE(cubeIou(frame, 0), 0.95f);

	// A manager deleted gives its tile back; the atlas deleted, its pages and camera go too.
	delete Managers[1];
	Managers.pop_back();
	EXPECT_EQ(Atlas->getTileCount(), 1u);
	const u32 textures = Driver->getTextureCount();
	for (ImposterManager* manager : Managers)
		delete manager;
	Managers.clear();
	delete Atlas;
	Atlas = nullptr;
	EXPECT_EQ(Driver->getTextureCount(), textures - 2);
	EXPECT_EQ(Smgr->getRootSceneNode()->getChildren().size(), Nodes.size() + 1) << "the cubes and the user's camera";
}

//! A page's tiles: the quadtree alone.
TEST(ImposterPageTest, HandsOutDisjointTilesSplitsAndJoinsThem)
{
	IrrlichtDevice* device = createTestDevice(video::EDT_OPENGL);
	ASSERT_NE(device, nullptr);
	video::ITexture* texture = device->getVideoDriver()->addRenderTargetTexture(core::dimension2du(512, 512), "page");
	ImposterPage* page = new ImposterPage(texture, 0, device->getSceneManager());

	const struct { u32 Texels; u32 Side; } sides[] = { { 0, 32 }, { 32, 32 }, { 33, 64 }, { 130, 256 }, { 300, 512 }, { 900, 512 } };
	for (const auto& c : sides)
		EXPECT_EQ(ImposterPage::tileSide(c.Texels), c.Side) << c.Texels;

	// Filled with the smallest tiles, each its own square of the page, then full.
	std::vector<core::rect<s32>> tiles(256);
	for (core::rect<s32>& tile : tiles)
		ASSERT_TRUE(page->allocate(1, tile));
	core::rect<s32> spare;
	EXPECT_FALSE(page->allocate(1, spare));
	std::vector<u8> covered(512 * 512, 0);
	for (const core::rect<s32>& tile : tiles)
	{
		ASSERT_EQ(tile.getWidth(), 32);
		for (s32 y = tile.UpperLeftCorner.Y; y < tile.LowerRightCorner.Y; ++y)
			for (s32 x = tile.UpperLeftCorner.X; x < tile.LowerRightCorner.X; ++x)
				ASSERT_EQ(covered[y * 512 + x]++, 0) << "texel " << x << ", " << y << " in two tiles";
	}
	EXPECT_EQ(page->getTexelsInUse(), 512u * 512u);

	// One given back is taken again; a larger one fits only once four neighbours are free.
	page->release(tiles[5]);
	EXPECT_FALSE(page->allocate(64, spare));
	ASSERT_TRUE(page->allocate(20, spare));
	EXPECT_EQ(spare, tiles[5]);
	for (const core::rect<s32>& tile : tiles)
		page->release(tile);
	EXPECT_EQ(page->getTileCount(), 0u);
	EXPECT_TRUE(page->allocate(512, spare)) << "the page joined into its largest tile again";
	EXPECT_FALSE(page->allocate(32, spare));
	page->release(spare);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(page->allocate(256, spare)) << i;
	EXPECT_FALSE(page->allocate(32, spare));

	page->drop();
	device->drop();
}

INSTANTIATE_TEST_SUITE_P(Stores, CityStoreTest, ::testing::Values(City::EPS_ATLAS, City::EPS_OWN_TARGETS),
		[](const ::testing::TestParamInfo<City::E_PICTURE_STORE>& info) {
			return std::string(info.param == City::EPS_ATLAS ? "Atlas" : "OwnTargets");
		});

// Without render targets every building is a mesh, and the city counts them
// for its user. The null driver stands in for a driver that refuses them:
// the real one cannot be made to here (see ImposterManagerTest.cpp).
TEST(CityWithoutRenderTargetsTest, CountsEveryBuildingAndDrawsItAsItsMesh)
{
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ICameraSceneNode* camera = device->getSceneManager()->addCameraSceneNode();
	{
		City town;
		ASSERT_TRUE(town.build(device, 4));
		EXPECT_EQ(town.getBuildingsWithoutRenderTarget(), 4u);
		camera->setFarValue(CityFarValue);
		camera->setPosition(town.getStartPosition());
		camera->setTarget(town.getStartTarget());
		refreshCamera(camera);
		town.update();
		EXPECT_EQ(town.getMeshCount(), 4u);
		EXPECT_EQ(town.getImposterCount(), 0u);
	}
	device->drop();
}

} // end anonymous namespace
