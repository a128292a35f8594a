// The bench's count of draw calls at the driver, on the real OpenGL driver:
// the engine's draws reach the program's own definitions, each is counted
// once and still draws, and a city's imposter frame makes the calls its
// picture store promises.

#include <string>

#include <gtest/gtest.h>

#include <irrlicht.h>

#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "DemoScene.h"
#include "DrawCallCount.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

class DrawCallCountTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "needs a display: run under xvfb-run";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Camera = Smgr->addCameraSceneNode();
	}

	void TearDown() override
	{
		delete Town;
		if (Device)
			Device->drop();
	}

	//! Draws a frame, the city updated first when there is one; its draw calls.
	unsigned long frame(Image* pixels = nullptr)
	{
		const unsigned long before = drawCallsSoFar();
		Driver->beginScene(true, true, CityClearColor);
		if (Town)
			Town->update();
		Smgr->drawAll();
		if (pixels)
			*pixels = readBackBuffer(Driver);
		Driver->endScene();
		return drawCallsSoFar() - before;
	}

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	City* Town = nullptr;
};

//! Pixels of an image that are not the clear colour.
u32 drawnPixels(const Image& image)
{
	u32 n = 0;
	for (const video::SColor& pixel : image.Pixels)
		n += nearColor(pixel, CityClearColor) ? 0 : 1;
	return n;
}

} // end anonymous namespace

// A cube is one mesh buffer, one glDrawElements: the count is the cubes in
// view, none for an empty scene, and every counted call still draws.
TEST_F(DrawCallCountTest, CountsOneCallACubeAndTheCubesStillDraw)
{
	Camera->setPosition(core::vector3df(0.f, 0.f, -100.f));
	Camera->setTarget(core::vector3df(0.f, 0.f, 0.f));
	const u32 cases[] = { 0, 1, 5 };
	u32 cubes = 0;
	for (u32 wanted : cases)
	{
		for (; cubes < wanted; ++cubes)
		{
			scene::ISceneNode* cube = Smgr->addCubeSceneNode(8.f, 0, -1, core::vector3df(12.f * cubes - 24.f, 0.f, 0.f));
			cube->setMaterialFlag(video::EMF_LIGHTING, false);
		}
		frame();
		Image pixels;
		EXPECT_EQ(frame(&pixels), wanted) << wanted << " cubes";
		if (wanted == 0)
			EXPECT_EQ(drawnPixels(pixels), 0u);
		else
			EXPECT_GT(drawnPixels(pixels), 100u * wanted) << wanted << " cubes";
	}
	// Out of view, culled: no call.
	Camera->setTarget(core::vector3df(0.f, 0.f, -200.f));
	frame();
	EXPECT_EQ(frame(), 0u);
}

class CityDrawCallTest : public DrawCallCountTest, public ::testing::WithParamInterface<City::E_PICTURE_STORE>
{
};

// Standing still after the first pictures, a city of far buildings takes no
// picture: an atlas frame is one call for its one page, as the page counts
// its own, and a frame of own targets one call an imposter.
TEST_P(CityDrawCallTest, AFrameWithoutCapturesIsOneCallAPageOrOneAnImposter)
{
	Town = new City(GetParam());
	ASSERT_TRUE(Town->build(Device, 9));
	Camera->setNearValue(CityNearValue);
	Camera->setFarValue(CityFarValue);
	Camera->setPosition(Town->getStartPosition());
	Camera->setTarget(Town->getStartTarget());
	refreshCamera(Camera);

	// The first pictures: each capture draws its building's mesh.
	const unsigned long first = frame();
	ASSERT_EQ(Town->getBudget().getCapturesThisFrame(), 9u);
	EXPECT_GT(first, 9u);

	const u32 pageDraws = Town->getAtlas() ? Town->getAtlas()->getDrawCount() : 0;
	Image pixels;
	const unsigned long still = frame(&pixels);
	ASSERT_EQ(Town->getBudget().getCapturesThisFrame(), 0u);
	ASSERT_EQ(Town->getDrawnImposterCount(), 9u);
	ASSERT_EQ(Town->getDrawnMeshCount(), 0u);
	EXPECT_GT(drawnPixels(pixels), 5000u);
	if (const ImposterAtlas* atlas = Town->getAtlas())
	{
		EXPECT_EQ(atlas->getPageCount(), 1u);
		EXPECT_EQ(still, 1u);
		EXPECT_EQ(atlas->getDrawCount() - pageDraws, still);
	}
	else
		EXPECT_EQ(still, 9u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CityDrawCallTest, ::testing::Values(City::EPS_ATLAS, City::EPS_OWN_TARGETS),
		[](const ::testing::TestParamInfo<City::E_PICTURE_STORE>& info) {
			return std::string(info.param == City::EPS_ATLAS ? "Atlas" : "OwnTargets");
		});
