// The demo's scene as its scene function builds it, on a device of the test's.

#include <gtest/gtest.h>

#include "DemoScene.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

// Gives each test its own OpenGL device and a freshly built demo scene, so changes made by one
// test cannot reach the next.
class DemoSceneTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		// A fatal failure leaves SetUp here, so the scene is never built on a null device, and the
		// test body is skipped.
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		ASSERT_TRUE(createDemoScene(Device, Scene));
	}
	void TearDown() override
	{
		// TearDown runs even after SetUp has failed, when Device may still be null.
		if (Device)
			Device->drop();
	}

	IrrlichtDevice* Device = nullptr;
	DemoScene Scene;
};

TEST_F(DemoSceneTest, PlacesBothMeshesAndTheCamera)
{
	ASSERT_NE(Scene.OtherNode, nullptr);
	ASSERT_NE(Scene.TrackedNode, nullptr);
	EXPECT_EQ(Scene.OtherNode->getPosition(), core::vector3df(0.f, 0.f, -2200.f));
	EXPECT_EQ(Scene.TrackedNode->getPosition(), core::vector3df(0.f, 0.f, 0.f));
	// Compares pointers: both nodes must share one mesh object, not hold equal copies.
	EXPECT_EQ(Scene.OtherNode->getMesh(), Scene.TrackedNode->getMesh());

	// Loaded once, from memory, yet known to the cache by the file's name.
	scene::ISceneManager* smgr = Device->getSceneManager();
	EXPECT_EQ(smgr->getMeshCache()->getMeshCount(), 1u);
	EXPECT_EQ(smgr->getMeshCache()->getMeshByName(DemoMeshFile), Scene.TrackedNode->getMesh());
	EXPECT_EQ(smgr->getActiveCamera(), Scene.Camera);
	EXPECT_EQ(Scene.Camera->getPosition(), core::vector3df(1500.f, 3000.f, 200.f));
	EXPECT_EQ(Scene.Camera->getTarget(), core::vector3df(0.f, 1400.f, 0.f));
	EXPECT_FLOAT_EQ(Scene.Camera->getFarValue(), 20000.f);

	smgr->drawAll(); // computes the absolute positions
	const core::vector3df eye = Scene.Camera->getAbsolutePosition();
	// The offset from the origin is (1500, 3000, 200), and sqrt(11290000) is about 3360.1.
	EXPECT_NEAR(eye.getDistanceFrom(Scene.TrackedNode->getAbsolutePosition()), 3360.1f, 0.1f);
	// Here Z differs by 200 + 2200 = 2400, giving sqrt(17010000), about 4124.3.
	EXPECT_NEAR(eye.getDistanceFrom(Scene.OtherNode->getAbsolutePosition()), 4124.3f, 0.1f);
}

TEST_F(DemoSceneTest, EveryMaterialIsUnlit)
{
	for (scene::ISceneNode* node : { (scene::ISceneNode*)Scene.OtherNode, (scene::ISceneNode*)Scene.TrackedNode })
	{
		// Without this check, a node with no materials would pass the loop below untested.
		ASSERT_GT(node->getMaterialCount(), 1u) << "the mesh should have several materials";
		for (u32 i = 0; i < node->getMaterialCount(); ++i)
			EXPECT_FALSE(node->getMaterial(i).Lighting) << "material " << i;
	}
}

} // end anonymous namespace
