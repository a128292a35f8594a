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

// The picture is taken from the user's eye through the quad, so it is what
// the window shows there, the building centred or not.
const Viewpoint Viewpoints[] = {
	{ "FacadeAt6000", 6000.f, 90.f, 15.f, 0.f, 0.f, 0.97f },
	{ "HighAt7000", 7000.f, 45.f, 55.f, 0.f, 0.f, 0.97f },
	{ "WingAt8000", 8000.f, 330.f, 25.f, 0.f, 0.f, 0.97f },
	{ "BackAt10000", 10000.f, 200.f, 10.f, 0.f, 0.f, 0.97f },
	{ "SpireSideAt12000", 12000.f, 300.f, 35.f, 0.f, 0.f, 0.97f },
	{ "BelowAt15000", 15000.f, 135.f, -5.f, 0.f, 0.f, 0.97f },
	{ "FacadeAt6000Aside", 6000.f, 90.f, 15.f, 22.f, 0.f, 0.97f },
	{ "BackAt10000Below", 10000.f, 250.f, 20.f, 0.f, 20.f, 0.97f },
	{ "WingAt15000Corner", 15000.f, 30.f, 10.f, -25.f, -12.f, 0.97f },
};

//! The demo's scene on the OpenGL driver, the other mesh hidden, with a stopped timer.
class DemoViewFixture : public ::testing::Test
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
		Centre = Scene.TrackedNode->getTransformedBoundingBox().getCenter();
	}

	void TearDown() override
	{
		delete Manager;
		if (Device)
			Device->drop();
	}

	//! The manager, made while the camera that is active now is the user's.
	void makeManager()
	{
		Manager = new ImposterManager(Device);
		Manager->addNode(Scene.TrackedNode);
	}

	//! A plain camera of the demo's far value, added at eye and made active, as a library user's.
	/** It has never rendered: its view matrix is still the engine's initial one. */
	scene::ICameraSceneNode* addOwnCamera(const core::vector3df& eye, const core::vector3df& target)
	{
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0, eye, target);
		camera->setFarValue(Scene.Camera->getFarValue());
		return camera;
	}

	//! Puts the demo's camera at eye, looking at target, as the demo would have drawn the previous frame from there.
	void look(const core::vector3df& eye, const core::vector3df& target)
	{
		Scene.Camera->setPosition(eye);
		Scene.Camera->setTarget(target);
		refreshCamera(Scene.Camera);
	}

	//! The eye distance from the building's centre, in a direction of azimuth and elevation (degrees).
	core::vector3df eyeAround(f32 distance, f32 azimuthDegrees, f32 elevationDegrees) const
	{
		const f32 azimuth = azimuthDegrees * core::DEGTORAD;
		const f32 elevation = elevationDegrees * core::DEGTORAD;
		return Centre + core::vector3df(std::cos(elevation) * std::sin(azimuth),
				std::sin(elevation), std::cos(elevation) * std::cos(azimuth)) * distance;
	}

	//! From eye, a target turned yaw degrees sideways and pitch degrees up from the building's centre.
	core::vector3df turnedTarget(const core::vector3df& eye, f32 yaw, f32 pitch) const
	{
		core::vector3df angles = (Centre - eye).getHorizontalAngle();
		angles.X += pitch;
		angles.Y += yaw;
		return eye + angles.rotationToDirection() * 1000.f;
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

	//! Whether a frame was one with a capture: its corner shows the capture's clear colour.
	static bool captured(const Image& frame) { return nearColor(frame.at(0, 0), CaptureBackground); }

	//! The frame drawn with the mesh from the same view, without its debug box, and the imposter shown again after.
	Image meshFrame()
	{
		Imposter* imposter = Manager->getImposter();
		const u32 debugData = Scene.TrackedNode->isDebugDataVisible();
		imposter->setVisible(false);
		Scene.TrackedNode->setVisible(true);
		Scene.TrackedNode->setDebugDataVisible(scene::EDS_OFF);
		Image frame = runFrame(false);
		Scene.TrackedNode->setDebugDataVisible(debugData);
		Scene.TrackedNode->setVisible(false);
		imposter->setVisible(true);
		return frame;
	}

	//! Silhouette IoU of a frame drawn with the imposter against the mesh's frame from the same view.
	f32 iouWithMesh(const Image& withImposter)
	{
		return intersectionOverUnion(silhouetteMask(withImposter, DemoClearColor),
				silhouetteMask(meshFrame(), DemoClearColor));
	}

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	DemoScene Scene;
	ImposterManager* Manager = nullptr;
	//! Centre of the tracked building's box.
	core::vector3df Centre;
};

class FidelityTest : public DemoViewFixture, public ::testing::WithParamInterface<Viewpoint>
{
};

TEST_P(FidelityTest, ImposterFrameMatchesTheMeshFrame)
{
	const Viewpoint& v = GetParam();
	scene::IMeshSceneNode* tracked = Scene.TrackedNode;
	const core::vector3df eye = eyeAround(v.Distance, v.Azimuth, v.Elevation);
	look(eye, turnedTarget(eye, v.TurnYaw, v.TurnPitch));
	makeManager();

	// The first far frame makes the imposter and takes its first picture.
	ASSERT_TRUE(captured(runFrame(true))) << "the first far frame captures";
	Imposter* imposter = Manager->getImposter();
	ASSERT_NE(imposter, nullptr);

	// From the same viewpoint: the frame with the imposter, then with the mesh.
	const Image withImposter = runFrame(true);
	ASSERT_TRUE(imposter->isVisible());
	ASSERT_FALSE(tracked->isVisible());
	ASSERT_TRUE(nearColor(withImposter.at(0, 0), DemoClearColor)) << "no capture in between";
	const Image withMesh = meshFrame();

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
	// a wrong or empty texture, or one sheared against the mesh, would be far off.
	EXPECT_LT(colorError, 40.f);
}

INSTANTIATE_TEST_SUITE_P(Viewpoints, FidelityTest, ::testing::ValuesIn(Viewpoints),
		[](const ::testing::TestParamInfo<Viewpoint>& info) { return std::string(info.param.Name); });

//! Prints one figure of the fidelity report.
void report(const char* name, const char* when, f32 iou)
{
	std::printf("fidelity %-18s %-28s IoU %.4f\n", name, when, iou);
}

// ---------------------------------------------------------------------------
// Off the centre and at the edge, then turning without a new picture

struct TurnCase
{
	const char* Name;
	f32 Distance; //!< from the centre of the tracked node's box to the eye
	f32 Azimuth;
	f32 Elevation;
	f32 TurnYaw; //!< degrees the view is turned away from the box centre for the capture
	f32 TurnPitch;
	//! Whether the building is cut by the edge of the view when captured.
	bool AtTheEdge;
};

void PrintTo(const TurnCase& c, std::ostream* os)
{
	*os << c.Name;
}

const TurnCase TurnCases[] = {
	{ "LeftAndUpAt6000", 6000.f, 90.f, 15.f, 25.f, 10.f, false },
	{ "RightAt8000", 8000.f, 330.f, 25.f, -28.f, 0.f, false },
	{ "LowAt11000", 11000.f, 200.f, 10.f, 0.f, -22.f, false },
	{ "CornerAt15000", 15000.f, 30.f, 10.f, -32.f, 18.f, false },
	{ "AtTheRightEdgeAt7000", 7000.f, 90.f, 15.f, -44.f, 0.f, true },
	{ "AtTheBottomEdgeAt9000", 9000.f, 250.f, 20.f, 0.f, -36.f, true },
};

// Where the view turns afterwards, the eye standing still, in degrees from
// the building's centre (yaw, pitch): centred, and off every way.
const core::vector2df LaterTurns[] = { { 0.f, 0.f }, { -20.f, 8.f }, { 30.f, -14.f }, { -36.f, 0.f },
	{ 5.f, 25.f } };

class TurnOnlyTest : public DemoViewFixture, public ::testing::WithParamInterface<TurnCase>
{
};

TEST_P(TurnOnlyTest, ThePictureTakenOffCentreStaysExactWhileTheUserOnlyTurns)
{
	const TurnCase& c = GetParam();
	const core::vector3df eye = eyeAround(c.Distance, c.Azimuth, c.Elevation);
	look(eye, turnedTarget(eye, c.TurnYaw, c.TurnPitch));
	makeManager();
	ASSERT_TRUE(captured(runFrame(true))) << "the first far frame captures";
	ASSERT_NE(Manager->getImposter(), nullptr);

	const Image withImposter = runFrame(true);
	const Image withMesh = meshFrame();
	const Mask meshShape = silhouetteMask(withMesh, DemoClearColor);
	ASSERT_GT(meshShape.count(), 300u) << "some of the building should be seen";
	const core::rect<s32> bounds = meshShape.bounds();
	const bool cut = bounds.UpperLeftCorner.X == 0 || bounds.UpperLeftCorner.Y == 0
			|| bounds.LowerRightCorner.X == s32(withMesh.Width) || bounds.LowerRightCorner.Y == s32(withMesh.Height);
	ASSERT_EQ(cut, c.AtTheEdge) << "where the building stands in the view";
	const f32 iou = intersectionOverUnion(silhouetteMask(withImposter, DemoClearColor), meshShape);
	report(c.Name, "right after the capture", iou);
	EXPECT_GE(iou, 0.95f);

	// The time stands still: no capture falls due, the picture stays.
	for (const core::vector2df& turn : LaterTurns)
	{
		look(eye, turnedTarget(eye, turn.X, turn.Y));
		const Image turned = runFrame(true);
		ASSERT_FALSE(captured(turned)) << "no capture while only turning";
		const f32 turnedIou = iouWithMesh(turned);
		char when[64];
		std::snprintf(when, sizeof(when), "turned to %+.0f, %+.0f deg", turn.X, turn.Y);
		report(c.Name, when, turnedIou);
		EXPECT_GE(turnedIou, 0.95f) << when;
	}
}

INSTANTIATE_TEST_SUITE_P(Placements, TurnOnlyTest, ::testing::ValuesIn(TurnCases),
		[](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Nodes anywhere: moved, turned, scaled, tilted, under a moved parent

struct Placement
{
	const char* Name;
	core::vector3df Position;
	core::vector3df Rotation; //!< degrees, as ISceneNode::setRotation takes them
	core::vector3df Scale;
	//! Where the node's parent stands; (0, 0, 0) leaves the node under the root.
	core::vector3df ParentPosition;
	core::vector3df ParentRotation;
	f32 Azimuth; //!< degrees about Y of the eye around the node's box centre
	f32 Elevation;
};

void PrintTo(const Placement& p, std::ostream* os)
{
	*os << p.Name;
}

// The building as a user's scene places it, seen from 8000 units from its
// box's centre where it stands; the last case is the demo's own node.
const Placement Placements[] = {
	{ "Moved", { 3600.f, 0.f, -1200.f }, {}, { 1.f, 1.f, 1.f }, {}, {}, 60.f, 15.f },
	{ "MovedTurnedScaled", { -2500.f, 300.f, 4000.f }, { 0.f, 65.f, 0.f }, { 1.6f, 0.7f, 1.2f }, {}, {},
		200.f, 20.f },
	{ "TiltedInPlace", {}, { 35.f, 0.f, 20.f }, { 1.f, 1.f, 1.f }, {}, {}, 100.f, 10.f },
	{ "UnderAMovedParent", { 800.f, 0.f, 0.f }, { 0.f, 30.f, 0.f }, { 1.f, 1.f, 1.f },
		{ -4000.f, 500.f, 2500.f }, { 0.f, -50.f, 10.f }, 320.f, 25.f },
	{ "AtTheOrigin", {}, {}, { 1.f, 1.f, 1.f }, {}, {}, 30.f, 20.f },
};

class PlacedNodeTest : public DemoViewFixture, public ::testing::WithParamInterface<Placement>
{
};

TEST_P(PlacedNodeTest, ThePictureStandsWhereTheNodeStands)
{
	const Placement& p = GetParam();
	scene::IMeshSceneNode* tracked = Scene.TrackedNode;
	if (p.ParentPosition != core::vector3df(0.f))
	{
		scene::ISceneNode* parent = Smgr->addEmptySceneNode(0, -1);
		parent->setPosition(p.ParentPosition);
		parent->setRotation(p.ParentRotation);
		parent->updateAbsolutePosition();
		tracked->setParent(parent);
	}
	tracked->setPosition(p.Position);
	tracked->setRotation(p.Rotation);
	tracked->setScale(p.Scale);
	tracked->updateAbsolutePosition();
	Centre = tracked->getTransformedBoundingBox().getCenter();

	const core::vector3df eye = eyeAround(8000.f, p.Azimuth, p.Elevation);
	look(eye, Centre);
	makeManager();
	ASSERT_TRUE(captured(runFrame(true))) << "the first far frame captures";
	ASSERT_NE(Manager->getImposter(), nullptr);
	EXPECT_EQ(Manager->getImposter()->getParent(), tracked->getParent());

	const Image withImposter = runFrame(true);
	const Image withMesh = meshFrame();
	const Mask meshShape = silhouetteMask(withMesh, DemoClearColor);
	ASSERT_GT(meshShape.count(), 1000u) << "the building should be seen";
	const f32 iou = intersectionOverUnion(silhouetteMask(withImposter, DemoClearColor), meshShape);
	report(p.Name, "placed", iou);
	EXPECT_GE(iou, 0.95f);
}

INSTANTIATE_TEST_SUITE_P(Placements, PlacedNodeTest, ::testing::ValuesIn(Placements),
		[](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// No wrong picture: after looking away, from a camera that never rendered, straight down

using LookingAwayTest = DemoViewFixture;

TEST_F(LookingAwayTest, TakesNoPictureOutOfViewAndAFreshOneInTheFirstFrameThatSeesTheNode)
{
	const core::vector3df eye = eyeAround(7000.f, 90.f, 15.f);
	const core::vector3df facing = turnedTarget(eye, 0.f, 0.f);
	look(eye, facing);
	makeManager();
	ASSERT_TRUE(captured(runFrame(true)));
	Imposter* imposter = Manager->getImposter();
	ASSERT_NE(imposter, nullptr);
	const f32 before = iouWithMesh(runFrame(true));
	report("FacadeAt7000", "facing", before);
	EXPECT_GE(before, 0.95f);

	// Turned 80 degrees aside, the building stands beside the camera, out of
	// view: however long the capture has been due, none is taken, and the
	// imposter keeps its picture and its place.
	const core::vector3df centre = imposter->getCenter();
	look(eye, turnedTarget(eye, 80.f, 0.f));
	for (u32 time : { 102001u, 103000u, 106000u })
	{
		Timer->setTime(time);
		EXPECT_FALSE(captured(runFrame(true))) << time;
		EXPECT_TRUE(imposter->isVisible());
		EXPECT_FALSE(Scene.TrackedNode->isVisible());
		EXPECT_EQ(imposter->getCenter(), centre) << time;
	}

	// Looking back, the first frame captures, and the picture is the one the
	// user sees, not one taken from aside.
	look(eye, facing);
	Timer->setTime(106010);
	EXPECT_TRUE(captured(runFrame(true)));
	const f32 after = iouWithMesh(runFrame(true));
	report("FacadeAt7000", "looking back after 80 deg", after);
	EXPECT_GE(after, 0.95f);
}

TEST_F(LookingAwayTest, PartlyInViewTheCaptureStillHappens)
{
	// The building at the edge of the view, most of it outside: still seen.
	const core::vector3df eye = eyeAround(7000.f, 90.f, 15.f);
	look(eye, turnedTarget(eye, 46.f, 0.f));
	makeManager();
	const Image frame = runFrame(true);
	EXPECT_TRUE(captured(frame));
	EXPECT_GT(silhouetteMask(frame, CaptureBackground).count(), 0u) << "some of it on screen";
}

using FarStartTest = DemoViewFixture;

TEST_F(FarStartTest, APictureFromACameraThatNeverRenderedMatchesTheMesh)
{
	// A library user's own camera made far away; update runs before the
	// scene was ever drawn, so the camera's matrices are not yet built.
	const core::vector3df eye = eyeAround(9000.f, 45.f, 20.f);
	Smgr->setActiveCamera(addOwnCamera(eye, Centre));
	makeManager();
	for (u32 capture = 0; capture < 2; ++capture)
	{
		Timer->setTime(100000 + capture * 2001);
		ASSERT_TRUE(captured(runFrame(true))) << "capture " << capture;
		const f32 iou = iouWithMesh(runFrame(true));
		report("FarStartAt9000", capture ? "second picture" : "first picture", iou);
		EXPECT_GE(iou, 0.95f) << "capture " << capture;
	}
}

//! An eye above the building looking down at it, the line of sight within
//! the engine's tolerance of its default up vector, where the camera nudges it.
struct TopView
{
	const char* Name;
	core::vector3df Eye;
	//! Whether the line of sight runs exactly along the up vector in floats,
	//! or only within the tolerance, the case a comparison for equality misses.
	bool ExactlyAlong;
};

void PrintTo(const TopView& v, std::ostream* os)
{
	*os << v.Name;
}

class TopViewTest : public DemoViewFixture, public ::testing::WithParamInterface<TopView>
{
};

TEST_P(TopViewTest, ThePictureIsTakenWithTheViewTheCameraRendersWith)
{
	// The engine's default up vector along the line of sight: the camera
	// nudges it when it renders, and the capture must do the same.
	const core::vector3df target(0.f, 1350.f, 0.f);
	const f32 along = (target - GetParam().Eye).normalize().dotProduct(core::vector3df(0.f, 1.f, 0.f));
	ASSERT_TRUE(core::equals(core::abs_(along), 1.f)) << "outside the tolerance: " << along;
	ASSERT_EQ(along == -1.f, GetParam().ExactlyAlong) << along;
	scene::ICameraSceneNode* camera = addOwnCamera(GetParam().Eye, target);
	Smgr->setActiveCamera(camera);
	refreshCamera(camera); // as if it had drawn the previous frame
	makeManager();
	ASSERT_TRUE(captured(runFrame(true)));
	const Image withImposter = runFrame(true);
	const Image withMesh = meshFrame();
	const Mask meshShape = silhouetteMask(withMesh, DemoClearColor);
	ASSERT_GT(meshShape.count(), 1000u) << "the roof should be seen";
	const f32 iou = intersectionOverUnion(silhouetteMask(withImposter, DemoClearColor), meshShape);
	report(GetParam().Name, "from above", iou);
	EXPECT_GE(iou, 0.95f);
}

INSTANTIATE_TEST_SUITE_P(Eyes, TopViewTest,
		::testing::Values(TopView{ "StraightDown", core::vector3df(0.f, 9000.f, 0.f), true },
				TopView{ "AHairOff", core::vector3df(5.f, 9000.f, 0.f), false }),
		[](const ::testing::TestParamInfo<TopView>& info) { return std::string(info.param.Name); });

} // end anonymous namespace
