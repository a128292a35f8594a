// How closely the imposter's frame matches the mesh's own, from far viewpoints of the demo scene.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "DemoScene.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

// Background of a frame in which a capture ran: its second clear.
const video::SColor CaptureBackground(255, 0, 0, 255);

struct Viewpoint
{
	const char* Name;
	f32 Distance; //!< from the centre of the tracked node's box to the eye
	f32 Azimuth; //!< degrees about Y of the eye around the box centre, 0 towards +Z, 90 towards +X
	f32 Elevation; //!< degrees of the eye above the box centre's horizontal plane
	f32 TurnYaw; //!< degrees the view is turned away from the box centre, sideways
	f32 TurnPitch; //!< and up or down
	f32 MinIoU;

	bool centred() const { return TurnYaw == 0.f && TurnPitch == 0.f; }
};

void PrintTo(const Viewpoint& v, std::ostream* os)
{
	*os << v.Name;
}

// Looking straight at the object the picture is that of the scene's own
// drawing; turned away, the capture's symmetric frustum aimed at the quad's
// centre sees the object from a slightly different direction than the
// window's, and the silhouettes agree less.
const Viewpoint Viewpoints[] = {
	{ "FacadeAt6000", 6000.f, 90.f, 15.f, 0.f, 0.f, 0.97f },
	{ "HighAt7000", 7000.f, 45.f, 55.f, 0.f, 0.f, 0.97f },
	{ "WingAt8000", 8000.f, 330.f, 25.f, 0.f, 0.f, 0.97f },
	{ "BackAt10000", 10000.f, 200.f, 10.f, 0.f, 0.f, 0.97f },
	{ "SpireSideAt12000", 12000.f, 300.f, 35.f, 0.f, 0.f, 0.97f },
	{ "BelowAt15000", 15000.f, 135.f, -5.f, 0.f, 0.f, 0.97f },
	{ "FacadeAt6000Aside", 6000.f, 90.f, 15.f, 22.f, 0.f, 0.7f },
	{ "BackAt10000Below", 10000.f, 250.f, 20.f, 0.f, 20.f, 0.7f },
	{ "WingAt15000Corner", 15000.f, 30.f, 10.f, -25.f, -12.f, 0.7f },
};

class FidelityTest : public ::testing::TestWithParam<Viewpoint>
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		ASSERT_TRUE(createDemoScene(Device, Scene)) << "cannot load " << DemoMeshFile;
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(100000);
		// The other mesh would stand in front of or behind the tracked one
		// from some viewpoints; alone, the tracked node's silhouette is clean.
		Scene.OtherNode->setVisible(false);
		Manager = new ImposterManager(Device);
		Manager->addNode(Scene.TrackedNode);
	}

	void TearDown() override
	{
		if (Manager && Manager->getImposter())
			Manager->getImposter()->drop(); // the reference the manager keeps for the run
		delete Manager;
		if (Device)
			Device->drop();
	}

	//! One frame of the demo's loop, or of the scene alone; the back buffer before presenting.
	Image runFrame(bool withUpdate)
	{
		Driver->beginScene(true, true, DemoClearColor);
		if (withUpdate)
			Manager->update();
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		return frame;
	}

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	DemoScene Scene;
	ImposterManager* Manager = nullptr;
};

TEST_P(FidelityTest, ImposterFrameMatchesTheMeshFrame)
{
	const Viewpoint& v = GetParam();
	scene::IMeshSceneNode* tracked = Scene.TrackedNode;
	const core::vector3df centre = tracked->getTransformedBoundingBox().getCenter();
	const f32 azimuth = v.Azimuth * core::DEGTORAD;
	const f32 elevation = v.Elevation * core::DEGTORAD;
	const core::vector3df eye = centre + core::vector3df(std::cos(elevation) * std::sin(azimuth),
			std::sin(elevation), std::cos(elevation) * std::cos(azimuth)) * v.Distance;
	core::vector3df angles = (centre - eye).getHorizontalAngle();
	angles.X += v.TurnPitch;
	angles.Y += v.TurnYaw;
	Scene.Camera->setPosition(eye);
	Scene.Camera->setTarget(eye + angles.rotationToDirection() * 1000.f);
	// As the demo would have drawn the previous frame from there.
	refreshCamera(Scene.Camera);

	// The first far frame makes the imposter, which switches the node's
	// debug box on; off again, the next capture pictures the mesh alone.
	ASSERT_TRUE(nearColor(runFrame(true).at(0, 0), CaptureBackground)) << "the first far frame captures";
	Imposter* imposter = Manager->getImposter();
	ASSERT_NE(imposter, nullptr);
	tracked->setDebugDataVisible(scene::EDS_OFF);
	Timer->setTime(102001);
	ASSERT_TRUE(nearColor(runFrame(true).at(0, 0), CaptureBackground)) << "the picture compared";

	// From the same viewpoint: the frame with the imposter, then with the mesh.
	const Image withImposter = runFrame(true);
	ASSERT_TRUE(imposter->isVisible());
	ASSERT_FALSE(tracked->isVisible());
	ASSERT_TRUE(nearColor(withImposter.at(0, 0), DemoClearColor)) << "no capture in between";
	imposter->setVisible(false);
	tracked->setVisible(true);
	const Image withMesh = runFrame(false);

	const Mask imposterShape = silhouetteMask(withImposter, DemoClearColor);
	const Mask meshShape = silhouetteMask(withMesh, DemoClearColor);
	ASSERT_GT(meshShape.count(), 500u) << "the mesh should be seen";
	// The table's own claim: where on the screen the object is.
	const core::position2d<s32> onScreen = meshShape.bounds().getCenter();
	const core::position2d<s32> screenCentre(s32(withMesh.Width / 2), s32(withMesh.Height / 2));
	const f32 offCentre = core::vector2df(f32(onScreen.X - screenCentre.X), f32(onScreen.Y - screenCentre.Y)).getLength();
	if (v.centred())
	{
		ASSERT_LT(offCentre, 60.f);
	}
	else
	{
		ASSERT_GT(offCentre, 120.f);
	}

	const f32 iou = intersectionOverUnion(imposterShape, meshShape);
	const f32 flipped = intersectionOverUnion(imposterShape, flippedVertically(meshShape));
	const f32 mirrored = intersectionOverUnion(imposterShape, mirroredHorizontally(meshShape));
	const f32 colorError = meanColorError(withImposter, withMesh, intersectionOf(imposterShape, meshShape));

	char line[256];
	std::snprintf(line, sizeof(line),
			"fidelity %-18s distance %5.0f  off centre %3.0f px  IoU %.4f  (flipped %.4f, mirrored %.4f)"
			"  mean colour error %5.2f",
			v.Name, v.Distance, offCentre, iou, flipped, mirrored, colorError);
	std::printf("%s\n", line);
	RecordProperty("IoU", std::to_string(iou));
	RecordProperty("FlippedIoU", std::to_string(flipped));
	RecordProperty("MirroredIoU", std::to_string(mirrored));
	RecordProperty("MeanColourError", std::to_string(colorError));

	EXPECT_GE(iou, v.MinIoU);
	// Upright and unmirrored: the asymmetric tower matches itself clearly
	// better than its flipped or mirrored picture.
	EXPECT_GT(iou - flipped, 0.05f);
	EXPECT_GT(iou - mirrored, 0.05f);
	// The picture's colours are the mesh's, blurred by the 256 x 256 texture;
	// a wrong or empty texture would be far off.
	if (v.centred())
	{
		EXPECT_LT(colorError, 40.f);
	}
}

INSTANTIATE_TEST_SUITE_P(Viewpoints, FidelityTest, ::testing::ValuesIn(Viewpoints),
		[](const ::testing::TestParamInfo<Viewpoint>& info) { return std::string(info.param.Name); });

} // end anonymous namespace
