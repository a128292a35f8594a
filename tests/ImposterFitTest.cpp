// The imposter's quad, fitted on the null driver, covers the tracked box's screen rectangle.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <imposter/Imposter.h>

#include "TestDevice.h"

using namespace irr;

namespace
{

//! A node that draws nothing and reports the box it was given.
class BoxNode : public scene::ISceneNode
{
public:
	BoxNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, const core::aabbox3df& box)
		: scene::ISceneNode(parent, mgr, -1), Box(box)
	{
	}
	void render() override {}
	const core::aabbox3df& getBoundingBox() const override { return Box; }

	core::aabbox3df Box;
};

//! Corner i of a box: X at max when bit 4 is set, Z when bit 2, Y when bit 1.
core::vector3df boxCorner(const core::aabbox3df& box, u32 i)
{
	return core::vector3df((i & 4) ? box.MaxEdge.X : box.MinEdge.X,
			(i & 1) ? box.MaxEdge.Y : box.MinEdge.Y,
			(i & 2) ? box.MaxEdge.Z : box.MinEdge.Z);
}

//! Corner nearest to a point; a tie keeps the lower-numbered corner.
core::vector3df nearestCorner(const core::aabbox3df& box, const core::vector3df& eye)
{
	core::vector3df nearest = boxCorner(box, 0);
	for (u32 i = 1; i < 8; ++i)
		if (boxCorner(box, i).getDistanceFromSQ(eye) < nearest.getDistanceFromSQ(eye))
			nearest = boxCorner(box, i);
	return nearest;
}

//! A world point in unrounded pixels of the 800 x 600 window, from the
//! camera's own matrices; independent of the engine's rounding.
struct ScreenPoint
{
	f32 X;
	f32 Y;
	//! Positive in front of the camera.
	f32 W;
};

ScreenPoint project(const scene::ICameraSceneNode* camera, const core::vector3df& p)
{
	core::matrix4 viewProjection = camera->getProjectionMatrix();
	viewProjection *= camera->getViewMatrix();
	f32 v[4] = { p.X, p.Y, p.Z, 1.f };
	viewProjection.multiplyWith1x4Matrix(v);
	return { 400.f + 400.f * v[0] / v[3], 300.f - 300.f * v[1] / v[3], v[3] };
}

struct ScreenRect
{
	f32 MinX, MinY, MaxX, MaxY;
};

//! Smallest rectangle holding the projections of the eight corners.
ScreenRect screenRect(const scene::ICameraSceneNode* camera, const core::vector3df (&corners)[8])
{
	const ScreenPoint first = project(camera, corners[0]);
	ScreenRect r = { first.X, first.Y, first.X, first.Y };
	for (const core::vector3df& c : corners)
	{
		const ScreenPoint p = project(camera, c);
		EXPECT_GT(p.W, 0.f) << "a corner behind the camera has no screen point";
		r.MinX = core::min_(r.MinX, p.X);
		r.MaxX = core::max_(r.MaxX, p.X);
		r.MinY = core::min_(r.MinY, p.Y);
		r.MaxY = core::max_(r.MaxY, p.Y);
	}
	return r;
}

ScreenRect screenRect(const scene::ICameraSceneNode* camera, const core::aabbox3df& box)
{
	core::vector3df corners[8];
	for (u32 i = 0; i < 8; ++i)
		corners[i] = boxCorner(box, i);
	return screenRect(camera, corners);
}

//! The defining property: vertex k, projected back, lands within a pixel on
//! its corner of the screen rectangle.
void expectQuadOnRectangle(const scene::ICameraSceneNode* camera, const ScreenRect& r, const Imposter* imposter)
{
	// 0 bottom right, 1 top right, 2 top left, 3 bottom left.
	const f32 cornerX[4] = { r.MaxX, r.MaxX, r.MinX, r.MinX };
	const f32 cornerY[4] = { r.MaxY, r.MinY, r.MinY, r.MaxY };
	for (u32 k = 0; k < 4; ++k)
	{
		const ScreenPoint p = project(camera, imposter->getVertex(k).Pos);
		EXPECT_GT(p.W, 0.f) << "vertex " << k;
		EXPECT_NEAR(p.X, cornerX[k], 1.f) << "vertex " << k;
		EXPECT_NEAR(p.Y, cornerY[k], 1.f) << "vertex " << k;
	}
}

//! The same for the rectangle of a box in world coordinates.
void expectQuadOnRectangle(const scene::ICameraSceneNode* camera, const core::aabbox3df& box, const Imposter* imposter)
{
	expectQuadOnRectangle(camera, screenRect(camera, box), imposter);
}

//! Depth of a world point along the camera's line of sight.
f32 depthOf(const scene::ICameraSceneNode* camera, core::vector3df p)
{
	camera->getViewMatrix().transformVect(p);
	return p.Z;
}

//! The quad lies in the plane parallel to the image plane through the pivot:
//! every vertex as deep along the line of sight as the pivot.
void expectInImagePlaneThrough(const scene::ICameraSceneNode* camera, const core::vector3df& pivot, const Imposter* imposter)
{
	const f32 depth = depthOf(camera, pivot);
	for (u32 k = 0; k < 4; ++k)
		EXPECT_NEAR(depthOf(camera, imposter->getVertex(k).Pos), depth, 1e-4f * depth) << "vertex " << k;
}

//! The picture's depth range: the depths of the nearest and farthest corners, a hundredth beyond.
void expectDepthRangeAround(const scene::ICameraSceneNode* camera, const core::vector3df (&corners)[8], const Imposter* imposter)
{
	f32 nearest = depthOf(camera, corners[0]);
	f32 farthest = nearest;
	for (const core::vector3df& c : corners)
	{
		nearest = core::min_(nearest, depthOf(camera, c));
		farthest = core::max_(farthest, depthOf(camera, c));
	}
	EXPECT_NEAR(imposter->ViewNear, 0.99f * nearest, 1e-5f * farthest);
	EXPECT_NEAR(imposter->ViewFar, 1.01f * farthest, 1e-5f * farthest);
}

void expectDepthRangeAround(const scene::ICameraSceneNode* camera, const core::aabbox3df& box, const Imposter* imposter)
{
	core::vector3df corners[8];
	for (u32 i = 0; i < 8; ++i)
		corners[i] = boxCorner(box, i);
	expectDepthRangeAround(camera, corners, imposter);
}

class ImposterFit : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_NULL);
		ASSERT_NE(Device, nullptr);
		Smgr = Device->getSceneManager();
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}

	//! The active camera, its matrices current, far enough for every case.
	scene::ICameraSceneNode* addCamera(const core::vector3df& eye, const core::vector3df& target)
	{
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0, eye, target);
		camera->setFarValue(20000.f);
		refreshCamera(camera);
		return camera;
	}

	//! A box node under the root; the scene keeps it.
	BoxNode* addBoxNode(const core::aabbox3df& box)
	{
		BoxNode* node = new BoxNode(Smgr->getRootSceneNode(), Smgr, box);
		node->drop();
		return node;
	}

	//! An imposter for a node under the root; the scene keeps it.
	Imposter* addImposter(scene::ISceneNode* node)
	{
		Imposter* imposter = new Imposter(node, Smgr);
		imposter->drop();
		return imposter;
	}

	//! Point of the view ray through the screen point of `through` nearest to `depth`.
	core::vector3df pivotOnRay(const core::vector3df& through, const core::vector3df& depth)
	{
		scene::ISceneCollisionManager* collision = Smgr->getSceneCollisionManager();
		return collision->getRayFromScreenCoordinates(collision->getScreenCoordinatesFrom3DPosition(through, 0), 0)
				.getClosestPoint(depth);
	}

	IrrlichtDevice* Device = nullptr;
	scene::ISceneManager* Smgr = nullptr;
};

struct FitCase
{
	const char* Name;
	core::vector3df Eye;
	core::vector3df Target;
	core::aabbox3df Box;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c)
{
	return out << c.Name;
}

class ImposterFitCase : public ImposterFit, public ::testing::WithParamInterface<FitCase>
{
};

TEST_P(ImposterFitCase, VerticesLandOnTheirCornersOfTheScreenRectangle)
{
	const FitCase& c = GetParam();
	scene::ICameraSceneNode* camera = addCamera(c.Eye, c.Target);
	const Imposter* imposter = addImposter(addBoxNode(c.Box));

	// A rectangle of some pixels each way, so that a vertex on the wrong corner shows.
	const ScreenRect r = screenRect(camera, c.Box);
	ASSERT_GT(r.MaxX - r.MinX, 5.f);
	ASSERT_GT(r.MaxY - r.MinY, 5.f);
	expectQuadOnRectangle(camera, c.Box, imposter);
}

TEST_P(ImposterFitCase, CentreBoxAndViewValuesFollowTheVertices)
{
	const FitCase& c = GetParam();
	const scene::ICameraSceneNode* camera = addCamera(c.Eye, c.Target);
	const Imposter* imposter = addImposter(addBoxNode(c.Box));
	const core::vector3df v[4] = { imposter->getVertex(0).Pos, imposter->getVertex(1).Pos,
		imposter->getVertex(2).Pos, imposter->getVertex(3).Pos };

	// The first fit pivots on the line of sight through the world origin, at
	// the nearest corner's distance.
	expectInImagePlaneThrough(camera, pivotOnRay(core::vector3df(0.f), nearestCorner(c.Box, c.Eye)), imposter);

	const core::vector3df mean = (v[0] + v[1] + v[2] + v[3]) * 0.25f;
	const f32 scale = mean.getDistanceFrom(c.Eye);
	EXPECT_LT(imposter->getCenter().getDistanceFrom(mean), 1e-5f * scale);

	core::aabbox3df around(v[0]);
	for (u32 k = 1; k < 4; ++k)
		around.addInternalPoint(v[k]);
	EXPECT_EQ(imposter->getBoundingBox().MinEdge, around.MinEdge);
	EXPECT_EQ(imposter->getBoundingBox().MaxEdge, around.MaxEdge);

	expectDepthRangeAround(camera, c.Box, imposter);
	// Width along the bottom edge, height along the right-hand edge; a
	// rectangle square to the line of sight.
	EXPECT_NEAR(imposter->ViewWidth, (v[3] - v[0]).getLength(), 1e-5f * scale);
	EXPECT_NEAR(imposter->ViewHeight, (v[1] - v[0]).getLength(), 1e-5f * scale);
	EXPECT_NEAR((v[2] - v[1]).getLength(), imposter->ViewWidth, 1e-3f * scale);
	EXPECT_NEAR((v[0] - v[2]).getLength(), (v[1] - v[3]).getLength(), 1e-3f * scale);
}

INSTANTIATE_TEST_SUITE_P(Views, ImposterFitCase,
		::testing::Values(
				FitCase{ "CubeAhead", { 0.f, 0.f, -100.f }, { 0.f, 0.f, 0.f },
					{ -10.f, -10.f, -10.f, 10.f, 10.f, 10.f } },
				FitCase{ "BoxUpperRightOfCentre", { 0.f, 0.f, -100.f }, { 0.f, 0.f, 0.f },
					{ 20.f, 5.f, -5.f, 40.f, 15.f, 5.f } },
				FitCase{ "TallThinBox", { 30.f, 20.f, -150.f }, { 0.f, 20.f, 0.f },
					{ -2.f, -40.f, -2.f, 4.f, 80.f, 2.f } },
				FitCase{ "FlatWideBoxFromAbove", { -60.f, 90.f, -120.f }, { 0.f, 0.f, 0.f },
					{ -70.f, -1.f, -30.f, 70.f, 1.f, 30.f } },
				FitCase{ "OffScreenToTheRight", { 0.f, 0.f, -100.f }, { 0.f, 0.f, 0.f },
					{ 60.f, -10.f, -10.f, 140.f, 10.f, 10.f } },
				FitCase{ "OffScreenToTheTopLeft", { 0.f, 0.f, -100.f }, { 0.f, 0.f, 0.f },
					{ -150.f, 40.f, -10.f, -40.f, 120.f, 10.f } },
				FitCase{ "FromBehindAndBelow", { 40.f, -80.f, 150.f }, { 0.f, 10.f, 0.f },
					{ -20.f, 0.f, -30.f, 25.f, 50.f, 10.f } },
				FitCase{ "CloseUp", { 0.f, 5.f, -25.f }, { 0.f, 0.f, 0.f },
					{ -10.f, -10.f, -10.f, 10.f, 10.f, 10.f } },
				FitCase{ "DemoViewOfABuilding", { 1500.f, 3000.f, 200.f }, { 0.f, 1400.f, 0.f },
					{ -400.f, 0.f, -350.f, 420.f, 2900.f, 380.f } }),
		[](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.Name); });

TEST_F(ImposterFit, SecondFitPivotsThroughTheFirstCentre)
{
	// A box away from the origin, so that the lines of sight through the
	// origin and through the first centre are far apart.
	const core::vector3df eye(0.f, 0.f, -100.f);
	const core::aabbox3df box(20.f, 5.f, -5.f, 40.f, 15.f, 5.f);
	scene::ICameraSceneNode* camera = addCamera(eye, core::vector3df(0.f));
	Imposter* imposter = addImposter(addBoxNode(box));
	const core::vector3df firstCentre = imposter->getCenter();
	const core::vector3df firstVertex = imposter->getVertex(0).Pos;

	imposter->updateQuad();

	const core::vector3df fromOrigin = pivotOnRay(core::vector3df(0.f), nearestCorner(box, eye));
	const core::vector3df fromCentre = pivotOnRay(firstCentre, nearestCorner(box, eye));
	ASSERT_GT(fromOrigin.getDistanceFrom(fromCentre), 5.f) << "the case does not tell the pivots apart";
	ASSERT_GT(core::abs_(depthOf(camera, fromOrigin) - depthOf(camera, fromCentre)), 0.5f)
			<< "the case does not tell the planes apart";
	expectInImagePlaneThrough(camera, fromCentre, imposter);
	EXPECT_GT(imposter->getVertex(0).Pos.getDistanceFrom(firstVertex), 0.5f);
	// Still the same outline on screen.
	expectQuadOnRectangle(camera, box, imposter);
}

TEST_F(ImposterFit, TieForTheNearestCornerKeepsTheLowerNumber)
{
	// Corners 0 (-1, 1, -1) and 1 (-1, 3, -1) are both at squared distance
	// 91 from the eye, all others farther; along the line of sight through
	// the origin they lie at different depths, so the pivot tells them apart.
	const core::vector3df eye(-4.f, 2.f, -10.f);
	const core::aabbox3df box(-1.f, 1.f, -1.f, 1.f, 3.f, 1.f);
	ASSERT_EQ(boxCorner(box, 0).getDistanceFromSQ(eye), boxCorner(box, 1).getDistanceFromSQ(eye));
	scene::ICameraSceneNode* camera = addCamera(eye, core::vector3df(0.f, 2.f, 0.f));
	const Imposter* imposter = addImposter(addBoxNode(box));

	const core::vector3df lower = pivotOnRay(core::vector3df(0.f), boxCorner(box, 0));
	const core::vector3df higher = pivotOnRay(core::vector3df(0.f), boxCorner(box, 1));
	ASSERT_GT(core::abs_(depthOf(camera, lower) - depthOf(camera, higher)), 0.1f)
			<< "the case does not tell the corners apart";
	expectInImagePlaneThrough(camera, lower, imposter);
	expectQuadOnRectangle(camera, box, imposter);
}

TEST_F(ImposterFit, ZeroSizeBoxGivesOnePoint)
{
	const core::vector3df point(30.f, -20.f, 50.f);
	scene::ICameraSceneNode* camera = addCamera(core::vector3df(0.f, 0.f, -100.f), core::vector3df(0.f));
	const Imposter* imposter = addImposter(addBoxNode(core::aabbox3df(point)));

	for (u32 k = 1; k < 4; ++k)
		EXPECT_EQ(imposter->getVertex(k).Pos, imposter->getVertex(0).Pos) << "vertex " << k;
	EXPECT_EQ(imposter->ViewWidth, 0.f);
	EXPECT_EQ(imposter->ViewHeight, 0.f);
	EXPECT_GT(imposter->ViewNear, 1.f);
	// The point is on the line of sight through the box's one pixel.
	expectQuadOnRectangle(camera, core::aabbox3df(point), imposter);
}

TEST_F(ImposterFit, NearestCornerBehindTheCameraCollapsesOntoTheEye)
{
	// Looking down negative Z, at the origin, with the box behind the eye.
	const core::vector3df eye(0.f, 0.f, 10.f);
	const core::aabbox3df box(-5.f, -5.f, 20.f, 5.f, 5.f, 22.f);
	const scene::ICameraSceneNode* camera = addCamera(eye, core::vector3df(0.f));
	const Imposter* imposter = addImposter(addBoxNode(box));

	for (u32 k = 0; k < 4; ++k)
		EXPECT_LT(imposter->getVertex(k).Pos.getDistanceFrom(eye), 1e-4f) << "vertex " << k;
	EXPECT_LT(imposter->getCenter().getDistanceFrom(eye), 1e-4f);
	EXPECT_EQ(imposter->ViewWidth, 0.f);
	EXPECT_EQ(imposter->ViewHeight, 0.f);
	// No depth range in front of the camera: the near end is the camera's
	// own near value, the far end behind the eye.
	EXPECT_EQ(imposter->ViewNear, camera->getNearValue());
	EXPECT_LT(imposter->ViewFar, 0.f);
}

TEST_F(ImposterFit, TransformedNodeIsFittedWhereItStands)
{
	const core::aabbox3df box(-10.f, -10.f, -10.f, 10.f, 20.f, 10.f);
	scene::ICameraSceneNode* camera = addCamera(core::vector3df(50.f, 30.f, -120.f), core::vector3df(0.f));
	scene::ISceneNode* parent = Smgr->addEmptySceneNode();
	parent->setPosition(core::vector3df(-20.f, 10.f, 5.f));
	parent->setRotation(core::vector3df(0.f, -20.f, 0.f));
	parent->updateAbsolutePosition();
	BoxNode* node = new BoxNode(parent, Smgr, box);
	node->drop();
	node->setPosition(core::vector3df(40.f, -15.f, 25.f));
	node->setRotation(core::vector3df(0.f, 35.f, 10.f));
	node->setScale(core::vector3df(2.f, 1.f, 3.f));
	node->updateAbsolutePosition();

	core::vector3df moved[8];
	for (u32 i = 0; i < 8; ++i)
	{
		moved[i] = boxCorner(box, i);
		node->getAbsoluteTransformation().transformVect(moved[i]);
	}
	// Where the node really stands on screen is well away from its untransformed box.
	const ScreenRect where = screenRect(camera, moved);
	const ScreenRect untransformed = screenRect(camera, box);
	ASSERT_GT(core::abs_(where.MaxX - untransformed.MaxX) + core::abs_(where.MinY - untransformed.MinY), 20.f);

	Imposter* imposter = addImposter(node);
	expectQuadOnRectangle(camera, where, imposter);
	expectDepthRangeAround(camera, moved, imposter);

	// The quad is drawn in world coordinates, and its box is culled as one:
	// the parent's transformation moves neither.
	imposter->updateAbsolutePosition();
	EXPECT_TRUE(imposter->getAbsoluteTransformation().isIdentity());
	EXPECT_EQ(imposter->getTransformedBoundingBox().MinEdge, imposter->getBoundingBox().MinEdge);
	EXPECT_EQ(imposter->getTransformedBoundingBox().MaxEdge, imposter->getBoundingBox().MaxEdge);
}

} // end anonymous namespace
