// The lit city: its buildings lit as the mesh's colours, on its ground, its
// pictures lit as its frames, the sun's key, and the program's start-up.

#include <gtest/gtest.h>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "City.h"
#include "CityKeys.h"
#include "DemoScene.h"
#include "StartUpProgress.h"
#include "OpenGLDeviceTest.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! How far a building's pixel must be from the frame without buildings to count as drawn.
const u32 BuildingTolerance = 24;

//! Mean red, green and blue over a mask's pixels.
core::vector3df meanColour(const Image& image, const Mask& where)
{
	core::vector3df sum(0.f);
	u32 count = 0;
	for (size_t i = 0; i < where.Bits.size(); ++i)
		if (where.Bits[i])
		{
			const video::SColor p = image.Pixels[i];
			sum += core::vector3df(f32(p.getRed()), f32(p.getGreen()), f32(p.getBlue()));
			++count;
		}
	return count ? sum / f32(count) : sum;
}

//! Nine lit buildings of the city on their ground, the camera at the city program's start.
class LitCityTest : public OpenGLDeviceTest
{
protected:
	void SetUp() override
	{
		OpenGLDeviceTest::SetUp();
		if (HasFatalFailure())
			return;
		Camera = Smgr->addCameraSceneNode();
		Camera->setNearValue(CityNearValue);
		Camera->setFarValue(CityFarValue);
		Town.setLit(true);
		ASSERT_TRUE(Town.build(Device, 9));
		Camera->setPosition(Town.getStartPosition());
		Camera->setTarget(Town.getStartTarget());
		refreshCamera(Camera);
	}

	//! One frame: of the city's loop when update, otherwise the scene as it stands.
	Image frame(bool update)
	{
		Driver->beginScene(true, true, CityClearColor);
		if (update)
			Town.update();
		Smgr->drawAll();
		Image pixels = readBackBuffer(Driver);
		Driver->endScene();
		return pixels;
	}

	//! The scene drawn with every building as its mesh, no box lines, or with none when !shown.
	Image buildingsFrame(bool shown)
	{
		const std::vector<scene::IMeshSceneNode*>& nodes = Town.getBuildings();
		const std::vector<ImposterManager*>& managers = Town.getManagers();
		std::vector<bool> imposterShown;
		for (u32 i = 0; i < nodes.size(); ++i)
		{
			Imposter* imposter = managers[i]->getImposter();
			imposterShown.push_back(imposter && imposter->isVisible());
			if (imposter)
				imposter->setVisible(false);
			nodes[i]->setVisible(shown);
			nodes[i]->setDebugDataVisible(scene::EDS_OFF);
		}
		const Image pixels = frame(false);
		for (u32 i = 0; i < nodes.size(); ++i)
		{
			if (Imposter* imposter = managers[i]->getImposter())
				imposter->setVisible(imposterShown[i]);
			nodes[i]->setVisible(!imposterShown[i]);
		}
		return pixels;
	}

	//! Pictures taken so far by all the managers.
	u32 captures() const
	{
		u32 n = 0;
		for (ImposterManager* manager : Town.getManagers())
			n += manager->getCaptureCount();
		return n;
	}

	scene::ICameraSceneNode* Camera = nullptr;
	City Town;
};

TEST_F(LitCityTest, BuildingsShowTheMeshsColoursLitOnTheGroundAndTheirPicturesAreLitAsTheFrame)
{
	// The first frame, before any drawAll placed the lights, takes every
	// picture, lit as the frame is lit: the next one shows the imposters with
	// the meshes' silhouettes and colours. Over the sky alone, whose one
	// colour no wall in the shade comes near.
	Town.getGround()->setVisible(false);
	frame(true);
	ASSERT_EQ(captures(), 9u);
	const Image imposters = frame(true);
	ASSERT_EQ(Town.getImposterCount(), 9u);
	const Image meshes = buildingsFrame(true);
	const Mask expected = silhouetteMask(meshes, CityClearColor, BuildingTolerance);
	ASSERT_GT(expected.count(), 20000u);
	EXPECT_GE(intersectionOverUnion(silhouetteMask(imposters, CityClearColor, BuildingTolerance), expected), 0.95f);
	// Pixel by pixel the windows, a pixel or two wide, move by a texel; their mean does not.
	const core::vector3df meshMean = meanColour(meshes, expected);
	const core::vector3df imposterMean = meanColour(imposters, expected);
	EXPECT_NEAR(imposterMean.X, meshMean.X, 6.f);
	EXPECT_NEAR(imposterMean.Y, meshMean.Y, 6.f);
	EXPECT_NEAR(imposterMean.Z, meshMean.Z, 6.f);

	// On the ground: it fills the lower edge of the view, the sky the upper.
	Town.getGround()->setVisible(true);
	const Image ground = buildingsFrame(false);
	const Image lit = buildingsFrame(true);
	const Mask buildings = silhouetteMask(lit, ground, BuildingTolerance);
	ASSERT_GT(buildings.count(), 20000u);
	EXPECT_TRUE(nearColor(ground.at(400, 590), CityGroundColor, 40)) << std::hex << ground.at(400, 590).color;
	EXPECT_TRUE(nearColor(ground.at(400, 5), CityClearColor, 0));

	// The same pixels unlit show the mesh's own colours: lit, the sun and the
	// ambient light keep them, walls turned from the sun a little darker.
	for (scene::IMeshSceneNode* node : Town.getBuildings())
		node->setMaterialFlag(video::EMF_LIGHTING, false);
	const core::vector3df unlitMean = meanColour(buildingsFrame(true), buildings);
	const core::vector3df litMean = meanColour(lit, buildings);
	for (u32 c = 0; c < 3; ++c)
	{
		const f32 unlit = c == 0 ? unlitMean.X : c == 1 ? unlitMean.Y : unlitMean.Z;
		const f32 shade = c == 0 ? litMean.X : c == 1 ? litMean.Y : litMean.Z;
		EXPECT_GT(shade, 0.7f * unlit) << "channel " << c;
		EXPECT_LT(shade, 1.1f * unlit) << "channel " << c;
	}
}

TEST_F(LitCityTest, TheSunKeyStartsAndStopsTheSunAndAStillSunAndCameraTakeNoMorePictures)
{
	CityKeys keys(Town);
	Device->setEventReceiver(&keys);
	const auto key = [this](bool down) {
		SEvent event;
		event.EventType = EET_KEY_INPUT_EVENT;
		event.KeyInput.Key = KEY_KEY_S;
		event.KeyInput.Char = L's';
		event.KeyInput.PressedDown = down;
		event.KeyInput.Shift = false;
		event.KeyInput.Control = false;
		Device->postEventFromUser(event);
	};
	const auto sunTurn = [this]() { return Town.getSun()->getRotation().Y; };
	const auto later = [this](u32 ms) {
		Timer->setTime(Timer->getTime() + ms);
		frame(true);
	};

	// Still by default: after the first pictures, none, however long.
	frame(true);
	const u32 first = captures();
	const f32 start = sunTurn();
	for (u32 i = 0; i < 10; ++i)
		later(500);
	EXPECT_EQ(captures(), first);
	EXPECT_EQ(sunTurn(), start);

	// A press starts it; the window system's repeats of a held key are no new
	// presses; it turns at its speed about the vertical, as high as it was.
	key(true);
	key(true);
	key(true);
	EXPECT_TRUE(Town.isSunMoving());
	later(1);
	const f32 moving = sunTurn();
	later(1000);
	EXPECT_NEAR(sunTurn() - moving, CitySunTurnSpeed, 0.01f);
	EXPECT_EQ(Town.getSun()->getRotation().X, CitySunElevation);

	// Released and pressed again, it stops where it stands.
	key(false);
	EXPECT_TRUE(Town.isSunMoving());
	key(true);
	key(false);
	EXPECT_FALSE(Town.isSunMoving());
	const f32 stopped = sunTurn();
	later(1000);
	EXPECT_EQ(sunTurn(), stopped);
	Device->setEventReceiver(0);
}

TEST_F(LitCityTest, AtTheStartNoBuildingShowsWhileTheProgressCountsItsPicturesThenTheCityAppearsWhole)
{
	// The program's loop, two pictures a frame.
	Town.getBudget().beginStartUp(0.f, 2);
	StartUpProgress progress(Device, Town.getBudget());
	gui::IGUIFont* font = Device->getGUIEnvironment()->getBuiltInFont();
	ASSERT_NE(font, nullptr);
	const auto programFrame = [&]() {
		Driver->beginScene(true, true, CityClearColor);
		Town.update();
		progress.update();
		if (progress.isDone())
			Smgr->drawAll();
		else
			progress.draw();
		Image pixels = readBackBuffer(Driver);
		Driver->endScene();
		return pixels;
	};
	const u32 expectedFrames = 5;
	for (u32 frame = 1; frame < expectedFrames; ++frame)
	{
		const Image pixels = programFrame();
		ASSERT_FALSE(progress.isDone()) << "frame " << frame;
		EXPECT_EQ(progress.getTaken(), 2 * frame);
		EXPECT_EQ(progress.getTotal(), 9u);
		const std::wstring count = std::to_wstring(2 * frame) + L" of 9";
		EXPECT_EQ(progress.getCaption(), L"Imposter city: taking pictures, " + count);

		// The text in the middle of the window, the sky everywhere else.
		const std::wstring text = L"Taking pictures: " + count;
		const core::dimension2du size = font->getDimension(text.c_str());
		const core::rect<s32> box(core::position2di(s32(pixels.Width - size.Width) / 2 - 2,
				s32(pixels.Height - size.Height) / 2 - 2), core::dimension2di(size.Width + 4, size.Height + 4));
		u32 offText = 0;
		u32 onText = 0;
		for (u32 y = 0; y < pixels.Height; ++y)
			for (u32 x = 0; x < pixels.Width; ++x)
			{
				const bool drawn = !nearColor(pixels.at(x, y), CityClearColor, 0);
				if (box.isPointInside(core::position2di(s32(x), s32(y))))
					onText += drawn ? 1 : 0;
				else
					offText += drawn ? 1 : 0;
			}
		EXPECT_EQ(offText, 0u) << "frame " << frame << " shows more than its progress";
		EXPECT_GT(onText, 50u) << "frame " << frame << " shows no progress";
	}

	// The last pictures, and the city drawn whole in that frame, every building an imposter.
	programFrame();
	EXPECT_TRUE(progress.isDone());
	EXPECT_EQ(progress.getTaken(), 9u);
	EXPECT_EQ(Town.getDrawnMeshCount(), 0u);
	EXPECT_EQ(Town.getDrawnImposterCount(), 9u);
}

} // end anonymous namespace
