// The pieces the managers are made of that need no picture drawn: the budget's
// record of its members and a picture's record and error, on the null driver.

#include <gtest/gtest.h>

#include <imposter/BudgetMembers.h>
#include <imposter/NodeView.h>
#include <imposter/PictureRecord.h>

#include "TestDevice.h"

using namespace irr;

namespace
{

// ---------------------------------------------------------------------------
// BudgetMembers: waits counted in frames that wrap at 2^32

struct WaitCase
{
	const char* Name;
	//! Frames the member asks in, in order.
	std::vector<u32> Asked;
	//! What the last ask returns: the frames asked in a row before it.
	u32 Waited;
};

const WaitCase WaitCases[] = {
	{ "FirstRequest", { 7 }, 0 },
	{ "ThreeFramesInARow", { 7, 8, 9 }, 2 },
	{ "AFrameSkippedStartsAgain", { 7, 8, 10 }, 0 },
	{ "FirstRequestInTheLastFrameBeforeTheWrap", { 0xffffffffu }, 0 },
	{ "ARunAcrossTheWrap", { 0xfffffffeu, 0xffffffffu, 0, 1 }, 3 },
};

class WaitTest : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P(WaitTest, AskCountsTheFramesInARow)
{
	BudgetMembers members;
	const u32 member = members.join(nullptr);
	u32 waited = 0;
	for (u32 frame : GetParam().Asked)
		waited = members.ask(member, frame);
	EXPECT_EQ(waited, GetParam().Waited);
}

INSTANTIATE_TEST_SUITE_P(Frames, WaitTest, ::testing::ValuesIn(WaitCases),
		[](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.Name); });

TEST(BudgetMembersTest, AMemberNotWaitingStartsAFreshWaitWhateverTheFrame)
{
	BudgetMembers members;
	const u32 member = members.join(nullptr);
	members.ask(member, 0xfffffffdu);
	members.ask(member, 0xfffffffeu);
	members.stopWaiting(member);
	// The next frame follows the last request, but the wait ended.
	EXPECT_EQ(members.ask(member, 0xffffffffu), 0u);
}

TEST(BudgetMembersTest, HandlesAreReusedAndALeaverIsNoLongerListed)
{
	BudgetMembers members;
	int a = 0;
	int b = 0;
	ImposterManager* first = reinterpret_cast<ImposterManager*>(&a);
	ImposterManager* second = reinterpret_cast<ImposterManager*>(&b);
	const u32 one = members.join(first);
	const u32 two = members.join(second);
	members.ask(one, 3);
	members.leave(one);
	EXPECT_EQ(members.getCount(), 1u);
	EXPECT_EQ(members.getManagers(), std::vector<ImposterManager*>{ second });
	// The handle comes back clean: no wait, no frame wanted.
	EXPECT_EQ(members.join(first), one);
	EXPECT_EQ(members.ask(one, 4), 0u);
	EXPECT_NE(one, two);
}

TEST(BudgetMembersTest, OnlyAMemberJudgedSinceItWasWantedIsUnwanted)
{
	BudgetMembers members;
	const u32 member = members.join(nullptr);
	members.markWanted(member, 10);
	// Never judged since: a picture taken by hand, say; it stays wanted.
	EXPECT_FALSE(members.isUnwanted(member, 1000, 300));
	members.markUpdated(member, 11);
	EXPECT_FALSE(members.isUnwanted(member, 310, 300));
	EXPECT_TRUE(members.isUnwanted(member, 311, 300));
	// Wanted in the frame it is judged: wanted.
	members.markUpdated(member, 400);
	members.markWanted(member, 400);
	EXPECT_FALSE(members.isUnwanted(member, 1000, 300));
}

// ---------------------------------------------------------------------------
// PictureRecord: a picture's error, and the camera it was taken for

class PictureRecordTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_NULL);
		ASSERT_NE(Device, nullptr);
		Smgr = Device->getSceneManager();
		Camera = Smgr->addCameraSceneNode(0, core::vector3df(0.f, 0.f, -8000.f), core::vector3df(0.f));
		refreshCamera(Camera);
		core::aabbox3df(-500.f, -500.f, -500.f, 500.f, 500.f, 500.f).getEdges(Corners);
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}

	core::matrix4 viewProjection() const { return Camera->getProjectionMatrix() * Camera->getViewMatrix(); }

	//! Records a picture from where the camera stands, through a quad at the box's centre depth.
	/** Of as many texels as the box has pixels across, in a store whose rooms hold from 30 to 510. */
	void take(PictureRecord& record)
	{
		PictureTexels texels;
		texels.Across = PictureRecord::screenSize(viewProjection(), Screen, Corners);
		texels.Most = 510.f;
		texels.Fewer = 30.f;
		take(record, texels);
	}

	void take(PictureRecord& record, const PictureTexels& texels)
	{
		record.record(Camera, Camera->getViewMatrix(), Camera->getAbsolutePosition(), core::vector3df(0.f),
				Corners, PictureRecord::screenSize(viewProjection(), Screen, Corners), texels);
	}

	f32 error(const PictureRecord& record) const
	{
		return record.error(viewProjection(), Screen, Camera->getAbsolutePosition(), Corners);
	}

	IrrlichtDevice* Device = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	core::vector3df Corners[8];
	const core::dimension2du Screen = core::dimension2du(800, 600);
};

TEST_F(PictureRecordTest, NoErrorFromWhereItWasTakenAndParallaxOnceTheEyeMoves)
{
	PictureRecord record;
	EXPECT_EQ(error(record), PictureRecord::NoPicture);
	take(record);
	EXPECT_NEAR(error(record), 0.f, 0.01f);

	// Turning keeps the eye where it was: no error.
	Camera->setTarget(core::vector3df(300.f, 0.f, 0.f));
	refreshCamera(Camera);
	EXPECT_NEAR(error(record), 0.f, 0.01f);

	// A step sideways moves the near corners across the picture's.
	Camera->setPosition(core::vector3df(2000.f, 0.f, -8000.f));
	Camera->setTarget(core::vector3df(2000.f, 0.f, 0.f));
	refreshCamera(Camera);
	EXPECT_GT(error(record), 2.f);

	// Behind the box: corners behind the eye cannot be measured.
	Camera->setPosition(core::vector3df(0.f, 0.f, 0.f));
	refreshCamera(Camera);
	EXPECT_EQ(error(record), PictureRecord::NoPicture);
}

TEST_F(PictureRecordTest, ComingNearerCountsAsHalfTheChangeOfSize)
{
	PictureRecord record;
	take(record);
	const f32 size = PictureRecord::screenSize(viewProjection(), Screen, Corners);
	// Straight towards the centre: no parallax of the centre, the size doubles.
	Camera->setPosition(core::vector3df(0.f, 0.f, -4000.f));
	refreshCamera(Camera);
	EXPECT_GE(error(record), 0.5f * size * 0.99f);
}

// The node's size on screen against the picture's texels, however the
// screen changed: a zoom, another viewport, another aspect.
struct StretchCase
{
	const char* Name;
	f32 Fov;
	core::dimension2du Screen;
	//! The picture's texels and what its store could give.
	f32 Across, Most, Fewer;
	//! The error at least (the blur of a stretch), and whether oversized.
	f32 LeastError;
	bool Oversized;
};

TEST_F(PictureRecordTest, APictureStretchedPastATexelAPixelIsBlurredWhenALargerRoomWouldHoldIt)
{
	const f32 fov = Camera->getFOV();
	const f32 size = PictureRecord::screenSize(viewProjection(), Screen, Corners);
	ASSERT_GT(size, 40.f);
	const core::dimension2du wide(1600, 600);
	const core::dimension2du large(1600, 1200);
	const StretchCase cases[] = {
		{ "as taken", fov, Screen, size, 510.f, 30.f, 0.f, false },
		{ "zoomed in four times, a tile", fov / 4.f, Screen, size, 510.f, 30.f, 1.4f * size, false },
		{ "zoomed in four times, a tile capped", fov / 4.f, Screen, size, 1.5f * size, 30.f, 0.25f * size, false },
		{ "zoomed in four times, its own target", fov / 4.f, Screen, 256.f, 256.f, 0.f, 0.f, false },
		{ "a viewport twice as tall", fov, large, size, 510.f, 30.f, 0.4f * size, false },
		{ "twice as wide, the camera's aspect kept", fov, wide, size, 510.f, 30.f, 0.4f * size, false },
		{ "zoomed out twice the angle", fov * 2.f, Screen, size, 510.f, size / 2.f, 0.f, true },
		{ "zoomed out twice the angle, the smallest tile", fov * 2.f, Screen, size, 510.f, 0.f, 0.f, false },
	};
	for (const StretchCase& c : cases)
	{
		SCOPED_TRACE(c.Name);
		Camera->setFOV(fov);
		refreshCamera(Camera);
		PictureRecord record;
		PictureTexels texels;
		texels.Across = c.Across;
		texels.Most = c.Most;
		texels.Fewer = c.Fewer;
		take(record, texels);
		Camera->setFOV(c.Fov);
		refreshCamera(Camera);
		f32 sizeNow = 0.f;
		const f32 shown = record.error(viewProjection(), c.Screen, Camera->getAbsolutePosition(), Corners, &sizeNow);
		if (c.LeastError > 0.f)
			EXPECT_GE(shown, c.LeastError);
		else
			EXPECT_LT(shown, 0.01f);
		EXPECT_EQ(record.isOversized(sizeNow), c.Oversized);
	}
	Camera->setFOV(fov);
}

TEST_F(PictureRecordTest, HoldsItsCameraSoThatNoOtherIsTakenForIt)
{
	PictureRecord record;
	take(record);
	const s32 held = Camera->getReferenceCount();
	{
		PictureRecord copy(record);
		EXPECT_EQ(Camera->getReferenceCount(), held + 1);
		EXPECT_EQ(copy.getCamera(), Camera);
	}
	EXPECT_EQ(Camera->getReferenceCount(), held);
	// Removed from the scene, and no longer the active one, the camera lives
	// on while the record holds it.
	Smgr->setActiveCamera(0);
	Camera->remove();
	EXPECT_EQ(Camera->getReferenceCount(), 1);
	EXPECT_EQ(record.getCamera(), Camera);
	record.clear();
	EXPECT_FALSE(record.exists());
}

// ---------------------------------------------------------------------------
// NodeView: whether the scene draws a node

TEST(NodeViewTest, TheSceneDrawsANodeWhoseWholeChainToTheRootIsVisible)
{
	IrrlichtDevice* device = createTestDevice(video::EDT_NULL);
	ASSERT_NE(device, nullptr);
	scene::ISceneManager* smgr = device->getSceneManager();
	scene::ISceneNode* root = smgr->getRootSceneNode();
	scene::ISceneNode* parent = smgr->addEmptySceneNode();
	scene::ISceneNode* node = smgr->addEmptySceneNode(parent);
	EXPECT_TRUE(NodeView::isDrawnByScene(node, root));
	parent->setVisible(false);
	EXPECT_FALSE(NodeView::isDrawnByScene(node, root)) << "a hidden parent";
	parent->setVisible(true);
	parent->grab();
	parent->remove();
	EXPECT_FALSE(NodeView::isDrawnByScene(node, root)) << "out of the scene";
	root->addChild(parent);
	parent->drop();
	EXPECT_TRUE(NodeView::isDrawnByScene(node, root));
	device->drop();
}

} // end anonymous namespace
