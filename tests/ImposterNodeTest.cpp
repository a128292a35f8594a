// The imposter node's place in the scene, its material, and what it really draws with OpenGL.

#include <gtest/gtest.h>

#include <imposter/Imposter.h>

#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! A node that draws nothing and reports the box it was given.
class BoxNode : public scene::ISceneNode
{
public:
	BoxNode(scene::ISceneNode* parent, scene::ISceneManager* mgr, const core::aabbox3df& box, s32 id)
		: scene::ISceneNode(parent, mgr, id), Box(box)
	{
	}
	void render() override {}
	const core::aabbox3df& getBoundingBox() const override { return Box; }

	core::aabbox3df Box;
};

const core::aabbox3df UnitBox(-1.f, -1.f, -1.f, 1.f, 1.f, 1.f);

class ImposterNodeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_NULL);
		ASSERT_NE(Device, nullptr);
		Smgr = Device->getSceneManager();
		refreshCamera(Smgr->addCameraSceneNode(0, core::vector3df(0.f, 0.f, -10.f), core::vector3df(0.f)));
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}

	IrrlichtDevice* Device = nullptr;
	scene::ISceneManager* Smgr = nullptr;
};

TEST_F(ImposterNodeTest, JoinsTheNodesParentHiddenWithItsId)
{
	scene::ISceneNode* parent = Smgr->addEmptySceneNode();
	BoxNode* node = new BoxNode(parent, Smgr, UnitBox, 42);
	node->drop();
	// Moved, so that an imposter copying the node's transformation would show.
	node->setPosition(core::vector3df(5.f, 6.f, 7.f));
	// Overwritten, not added to.
	node->setDebugDataVisible(scene::EDS_NORMALS);
	const s32 nodeReferences = node->getReferenceCount();

	Imposter* imposter = new Imposter(node, Smgr);

	EXPECT_EQ(imposter->getParent(), parent);
	bool listed = false;
	for (scene::ISceneNode* child : parent->getChildren())
		listed = listed || child == imposter;
	EXPECT_TRUE(listed);
	EXPECT_EQ(imposter->getID(), 42);
	EXPECT_FALSE(imposter->isVisible());
	EXPECT_TRUE(imposter->getRelativeTransformation().isIdentity());
	EXPECT_EQ(imposter->isDebugDataVisible(), scene::EDS_BBOX);
	EXPECT_EQ(node->isDebugDataVisible(), scene::EDS_BBOX);
	// The node must outlive the imposter, which neither grabs nor drops it.
	EXPECT_EQ(node->getReferenceCount(), nodeReferences);
	imposter->drop();
}

TEST_F(ImposterNodeTest, NodeWithoutParentGivesImposterWithoutParent)
{
	BoxNode* node = new BoxNode(0, Smgr, UnitBox, -1);
	Imposter* imposter = new Imposter(node, Smgr);

	EXPECT_EQ(imposter->getParent(), nullptr);
	EXPECT_EQ(imposter->getID(), -1);
	imposter->drop();
	node->drop();
}

TEST_F(ImposterNodeTest, OneKeptOutOfTheSceneJoinsNoParent)
{
	scene::ISceneNode* parent = Smgr->addEmptySceneNode();
	BoxNode* node = new BoxNode(parent, Smgr, UnitBox, 7);
	node->drop();
	Imposter* imposter = new Imposter(node, Smgr, false);

	EXPECT_EQ(imposter->getParent(), nullptr);
	EXPECT_EQ(parent->getChildren().size(), 1u) << "the node alone";
	EXPECT_EQ(imposter->getReferenceCount(), 1) << "held by its creator alone";
	EXPECT_EQ(imposter->getID(), 7);
	imposter->drop();
}

TEST_F(ImposterNodeTest, OneUnlitDoubleSidedAlphaRefMaterialForEveryIndex)
{
	BoxNode* node = new BoxNode(Smgr->getRootSceneNode(), Smgr, UnitBox, -1);
	node->drop();
	Imposter* imposter = new Imposter(node, Smgr);
	imposter->drop();

	// Everything else stays at the engine's defaults.
	video::SMaterial expected;
	expected.Lighting = false;
	expected.Wireframe = false;
	expected.BackfaceCulling = false;
	expected.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	EXPECT_TRUE(imposter->getMaterial(0) == expected);

	EXPECT_EQ(imposter->getMaterialCount(), 1u);
	EXPECT_EQ(&imposter->getMaterial(3), &imposter->getMaterial(0));
	EXPECT_EQ(&imposter->getMaterial(100), &imposter->getMaterial(0));

	video::IVideoDriver* driver = Device->getVideoDriver();
	video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	video::ITexture* texture = driver->addTexture("layer0", image);
	image->drop();
	imposter->setMaterialTexture(0, texture);
	EXPECT_EQ(imposter->getMaterial(0).getTexture(0), texture);
	for (u32 layer = 1; layer < video::MATERIAL_MAX_TEXTURES; ++layer)
		EXPECT_EQ(imposter->getMaterial(0).getTexture(layer), nullptr) << "layer " << layer;
}

// Drawing, on the pixels OpenGL really wrote.

const video::SColor Background(255, 20, 40, 120);
const video::SColor Red(255, 255, 0, 0);
const video::SColor Green(255, 0, 255, 0);
const video::SColor Yellow(255, 255, 255, 0);
//! The colour of the texels with alpha 0: seen only if they were drawn.
const video::SColor Transparent(0, 255, 255, 255);

//! Upper left red, upper right green, lower left yellow, lower right transparent.
video::ITexture* addQuadrantTexture(video::IVideoDriver* driver)
{
	const u32 size = 64;
	video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
	for (u32 y = 0; y < size; ++y)
		for (u32 x = 0; x < size; ++x)
		{
			const bool right = x >= size / 2;
			const bool lower = y >= size / 2;
			image->setPixel(x, y, lower ? (right ? Transparent : Yellow) : (right ? Green : Red));
		}
	video::ITexture* texture = driver->addTexture("quadrants", image);
	image->drop();
	return texture;
}

class ImposterDrawTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		Smgr = Device->getSceneManager();
		Driver = Device->getVideoDriver();

		// A flat box square to the line of sight, so that the quad covers it
		// from behind much as from the front.
		Camera = Smgr->addCameraSceneNode(0, core::vector3df(0.f, 0.f, -200.f), core::vector3df(0.f));
		refreshCamera(Camera);
		const core::aabbox3df box(-60.f, -45.f, 0.f, 60.f, 45.f, 0.f);
		BoxNode* node = new BoxNode(Smgr->getRootSceneNode(), Smgr, box, -1);
		node->drop();
		Quad = new Imposter(node, Smgr);
		Quad->drop();
		Quad->setMaterialTexture(0, addQuadrantTexture(Driver));

		scene::ISceneCollisionManager* collision = Smgr->getSceneCollisionManager();
		const core::position2d<s32> lowerLeft = collision->getScreenCoordinatesFrom3DPosition(box.MinEdge, 0);
		const core::position2d<s32> upperRight = collision->getScreenCoordinatesFrom3DPosition(box.MaxEdge, 0);
		Rect = core::rect<s32>(lowerLeft.X, upperRight.Y, upperRight.X, lowerLeft.Y);
		ASSERT_GT(Rect.getWidth(), 100);
		ASSERT_GT(Rect.getHeight(), 100);
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}

	//! One frame of the scene, read back before it is presented.
	Image drawFrame()
	{
		Driver->beginScene(true, true, Background);
		Smgr->drawAll();
		Image image = readBackBuffer(Driver);
		Driver->endScene();
		return image;
	}

	//! Pixel at the middle of a quarter of the quad's screen rectangle.
	video::SColor quarter(const Image& image, bool right, bool lower) const
	{
		return image.at(Rect.UpperLeftCorner.X + Rect.getWidth() * (right ? 3 : 1) / 4,
				Rect.UpperLeftCorner.Y + Rect.getHeight() * (lower ? 3 : 1) / 4);
	}

	IrrlichtDevice* Device = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	Imposter* Quad = nullptr;
	//! The box's rectangle on screen, seen from the front.
	core::rect<s32> Rect;
};

::testing::AssertionResult isColor(video::SColor actual, video::SColor expected)
{
	if (nearColor(actual, expected))
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "colour (" << actual.getRed() << ", " << actual.getGreen() << ", "
			<< actual.getBlue() << "), expected (" << expected.getRed() << ", " << expected.getGreen() << ", "
			<< expected.getBlue() << ")";
}

//! First and last drawn pixel along one row (across) or one column; -1, -1 when none is.
core::vector2d<s32> drawnSpan(const Image& image, u32 line, bool across)
{
	core::vector2d<s32> span(-1, -1);
	const u32 length = across ? image.Width : image.Height;
	for (u32 i = 0; i < length; ++i)
		if (!nearColor(across ? image.at(i, line) : image.at(line, i), Background))
		{
			if (span.X < 0)
				span.X = i;
			span.Y = i;
		}
	return span;
}

TEST_F(ImposterDrawTest, HiddenImposterDrawsNothing)
{
	const Image hidden = drawFrame();
	u32 drawn = 0;
	for (const video::SColor& pixel : hidden.Pixels)
		if (!nearColor(pixel, Background))
			++drawn;
	EXPECT_EQ(drawn, 0u);

	// The same scene shown: it was the visibility that kept the quad away.
	Quad->setVisible(true);
	EXPECT_TRUE(isColor(quarter(drawFrame(), false, false), Red));
}

TEST_F(ImposterDrawTest, ShowsTheTextureUprightOverTheRectangleAndSkipsTransparentTexels)
{
	Quad->setVisible(true);
	const Image image = drawFrame();

	EXPECT_TRUE(isColor(quarter(image, false, false), Red));
	EXPECT_TRUE(isColor(quarter(image, true, false), Green));
	EXPECT_TRUE(isColor(quarter(image, false, true), Yellow));
	EXPECT_TRUE(isColor(quarter(image, true, true), Background));

	// The drawn quad spans the box's screen rectangle, to a pixel or two: along
	// a row through the upper half and a column through the left half.
	const core::vector2d<s32> across = drawnSpan(image, Rect.UpperLeftCorner.Y + Rect.getHeight() / 4, true);
	EXPECT_NEAR(across.X, Rect.UpperLeftCorner.X, 2);
	EXPECT_NEAR(across.Y, Rect.LowerRightCorner.X, 2);

	const core::vector2d<s32> down = drawnSpan(image, Rect.UpperLeftCorner.X + Rect.getWidth() / 4, false);
	EXPECT_NEAR(down.X, Rect.UpperLeftCorner.Y, 2);
	EXPECT_NEAR(down.Y, Rect.LowerRightCorner.Y, 2);
}

TEST_F(ImposterDrawTest, DrawsItsBackFaceMirrored)
{
	Quad->setVisible(true);
	// Round to the other side, up still up: left and right trade places.
	Camera->setPosition(core::vector3df(0.f, 0.f, 200.f));
	const Image image = drawFrame();

	EXPECT_TRUE(isColor(quarter(image, false, false), Green));
	EXPECT_TRUE(isColor(quarter(image, true, false), Red));
	EXPECT_TRUE(isColor(quarter(image, false, true), Background));
	EXPECT_TRUE(isColor(quarter(image, true, true), Yellow));
}

} // end anonymous namespace
