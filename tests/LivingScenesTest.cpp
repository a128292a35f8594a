// Pictures of a living scene: far nodes whose looks change while the camera
// stands still (a light moving round, sails turning, an animated mesh
// playing, a texture the program swaps), a camera switched, zoomed or seen
// through a viewport that grows, a small node and a billboard child. Every
// sampled frame is judged against the same frame drawn with every node as
// itself, node by node: the silhouette, the colours and the sharpness. A
// shared store runs the program's loop, its managers in one pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/ImposterManager.h>

#include "OpenGLDeviceTest.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! The frame loop's clear colour, and every capture's.
const video::SColor Background(255, 30, 30, 60);

//! A frame's step of the stopped timer: 60 frames a second.
const u32 FrameTime = 16;
//! 6.4 s: three refreshes of a lone manager after its first picture.
const u32 Frames = 400;
//! A store that retakes by error is judged in every tenth frame.
const u32 SampleEvery = 10;

//! What a right picture keeps of the mesh's silhouette.
const f32 MinIou = 0.95f;
//! How far a channel may lie outside the mesh's colours around the pixel, of 255.
const s32 ColourTolerance = 24;
//! Share of a node's pixels whose colour may be off in a right picture.
/** The still scenes (the lit cube, the node 22 pixels tall, the billboard
child) measure at most 0.9 % in every store, most nodes 0; a stale picture of
a light gone round, of turned sails, of another shape or texture, 19 to 100 %. */
const f32 MaxColourError = 0.02f;
//! What a right picture keeps of the mesh's sharpness.
const f32 MinSharpness = 0.8f;
//! A store that retakes by error: at least four samples in five right.
const f32 MinShareRight = 0.8f;

//! Where the managers keep their pictures.
enum class Store
{
	OwnTarget, //!< no budget: a render target of each manager's own, the fixed refresh
	Budget,
	Atlas
};

const char* const StoreNames[] = { "OwnTarget", "Budget", "Atlas" };

void PrintTo(Store store, std::ostream* os)
{
	*os << StoreNames[int(store)];
}

//! What changes in the scene while the camera stands still, unless it is the camera that changes.
enum class Scene
{
	LitFirstPicture, //!< a lit cube, nothing changes
	CameraSwitch, //!< the lit cube; the active camera switched to another pose and back
	MovingLight, //!< a light flying round the lit cube
	Windmill, //!< a child sail turned by a rotation animator, the box unchanged
	AnimatedMesh, //!< a mesh playing three shapes in one box
	MaterialChanges, //!< the node's texture swapped every second by the program
	Zoom, //!< the field of view narrowed eight times
	ViewportGrows, //!< 200 x 150 to the window, then an aspect of 2
	SmallNode, //!< 22 pixels tall, nothing changes
	BillboardChild //!< nothing changes
};

const char* const SceneNames[] = { "LitFirstPicture", "CameraSwitch", "MovingLight", "Windmill", "AnimatedMesh",
	"MaterialChanges", "Zoom", "ViewportGrows", "SmallNode", "BillboardChild" };

void PrintTo(Scene scene, std::ostream* os)
{
	*os << SceneNames[int(scene)];
}

//! Whether the active camera's view changes, so that still nodes are retaken for it too.
bool viewChanges(Scene scene)
{
	return scene == Scene::CameraSwitch || scene == Scene::Zoom || scene == Scene::ViewportGrows;
}

//! Whether the scene's own node looks the same in every frame from a still camera.
bool subjectStill(Scene scene)
{
	return scene == Scene::LitFirstPicture || scene == Scene::SmallNode || scene == Scene::BillboardChild;
}

// ---------------------------------------------------------------------------
// Measures on read-back pixels

//! The pixels whose whole square of radius around them is set: the mask without its rim.
Mask eroded(const Mask& mask, s32 radius)
{
	Mask inner = mask;
	const s32 w = s32(mask.Width), h = s32(mask.Height);
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
		{
			bool all = mask.at(u32(x), u32(y));
			for (s32 dy = -radius; all && dy <= radius; ++dy)
				for (s32 dx = -radius; all && dx <= radius; ++dx)
				{
					const s32 u = x + dx, v = y + dy;
					all = u >= 0 && v >= 0 && u < w && v < h && mask.at(u32(u), u32(v));
				}
			inner.Bits[u32(y * w + x)] = all ? 1 : 0;
		}
	return inner;
}

u32 channel(video::SColor colour, u32 index)
{
	return index == 0 ? colour.getRed() : index == 1 ? colour.getGreen() : colour.getBlue();
}

//! Share of where's pixels with a channel more than ColourTolerance outside the mesh's range around the pixel.
/** The range is that of the mesh's 3 x 3 pixels around it: a picture a
fraction of a pixel off, which blends a texture's edges, is not a wrong colour;
a face lit otherwise, or another texture, is. */
f32 colourError(const Image& shown, const Image& mesh, const Mask& where)
{
	u32 wrong = 0;
	const s32 w = s32(mesh.Width), h = s32(mesh.Height);
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
		{
			if (!where.at(u32(x), u32(y)))
				continue;
			bool off = false;
			for (u32 c = 0; c < 3 && !off; ++c)
			{
				s32 low = 255, high = 0;
				for (s32 v = std::max(y - 1, 0); v <= std::min(y + 1, h - 1); ++v)
					for (s32 u = std::max(x - 1, 0); u <= std::min(x + 1, w - 1); ++u)
					{
						const s32 value = s32(channel(mesh.at(u32(u), u32(v)), c));
						low = std::min(low, value);
						high = std::max(high, value);
					}
				const s32 value = s32(channel(shown.at(u32(x), u32(y)), c));
				off = value < low - ColourTolerance || value > high + ColourTolerance;
			}
			wrong += off ? 1 : 0;
		}
	const u32 count = where.count();
	return count ? f32(wrong) / f32(count) : 0.f;
}

//! Root mean square of the brightness's central differences over where's pixels.
/** A blurred or magnified picture spreads each edge of the texture over
more pixels, and the square of its slope falls faster than the slope's sum
does, which a blur keeps. where must keep a pixel from the image's border. */
f32 sharpness(const Image& image, const Mask& where)
{
	const auto brightness = [&](u32 x, u32 y) {
		const video::SColor c = image.at(x, y);
		return f32(c.getRed() + c.getGreen() + c.getBlue());
	};
	f64 energy = 0.;
	u32 count = 0;
	for (u32 y = 1; y + 1 < image.Height; ++y)
		for (u32 x = 1; x + 1 < image.Width; ++x)
		{
			if (!where.at(x, y))
				continue;
			const f32 dx = brightness(x + 1, y) - brightness(x - 1, y);
			const f32 dy = brightness(x, y + 1) - brightness(x, y - 1);
			energy += dx * dx + dy * dy;
			++count;
		}
	return count ? f32(std::sqrt(energy / count)) : 0.f;
}

//! How one node's pixels in a frame compare with the mesh's.
struct Figures
{
	f32 Iou = 1.f;
	f32 ColourError = 0.f;
	//! The frame's sharpness over the mesh's, inside the mesh's silhouette.
	f32 Sharpness = 1.f;

	bool right() const { return Iou >= MinIou && ColourError <= MaxColourError && Sharpness >= MinSharpness; }
};

Figures compare(const Image& shown, const Image& mesh)
{
	Figures figures;
	const Mask shownMask = silhouetteMask(shown, Background, 24);
	const Mask meshMask = silhouetteMask(mesh, Background, 24);
	figures.Iou = intersectionOverUnion(shownMask, meshMask);
	figures.ColourError = colourError(shown, mesh, intersectionOf(shownMask, meshMask));
	// Away from the silhouette's edge, which the IoU judges.
	const Mask inside = eroded(meshMask, 2);
	const f32 meshSharpness = sharpness(mesh, inside);
	// A mesh whose texture its mipmaps flattened has no sharpness to lose.
	figures.Sharpness = meshSharpness > 4.f ? sharpness(shown, inside) / meshSharpness : 1.f;
	return figures;
}

// ---------------------------------------------------------------------------
// The scenes

//! A node the test watches, the manager standing for it, and whether it stays as it is.
struct Watched
{
	scene::ISceneNode* Node;
	ImposterManager* Manager;
	//! Neither its looks nor the view of it change: no picture after its first.
	bool Still;
};

//! One scene in one store; the camera 7000 units in front of the scene's node.
class LivingScenesTest : public OpenGLDeviceTest, public ::testing::WithParamInterface<std::tuple<Scene, Store>>
{
protected:
	void SetUp() override
	{
		OpenGLDeviceTest::SetUp();
		if (HasFatalFailure())
			return;
		Window = core::rect<s32>(core::position2d<s32>(0, 0), Driver->getScreenSize());
		ViewPort = Window;
		Checks = checkerTexture("living-checks", video::SColor(255, 235, 235, 235), video::SColor(255, 190, 70, 40));
		OtherChecks = checkerTexture("living-other-checks", video::SColor(255, 60, 170, 90),
				video::SColor(255, 240, 220, 80));
		Camera = addCamera(core::vector3df(0.f, 0.f, -7000.f));
	}

	void TearDown() override
	{
		// The managers before the budget or atlas they share, both before the device.
		for (const Watched& watched : Nodes)
			delete watched.Manager;
		Nodes.clear();
		delete Shared;
		Shared = nullptr;
		OpenGLDeviceTest::TearDown();
	}

	//! Checks of 16 texels, 4 to a side, without mipmaps.
	/** A picture is drawn from a render target, which has none: with them a
	face seen edge on would be their average in the mesh and checks in the
	picture. */
	video::ITexture* checkerTexture(const char* name, video::SColor a, video::SColor b)
	{
		// A face shows the whole texture, whatever its size: four checks keep
		// five pixels or more to a check on the smallest node, so that the
		// sharpness is that of edges, not of checks a pixel or two wide.
		video::IImage* image = Driver->createImage(video::ECF_A8R8G8B8, core::dimension2du(64, 64));
		for (u32 y = 0; y < 64; ++y)
			for (u32 x = 0; x < 64; ++x)
				image->setPixel(x, y, (x / 16 + y / 16) % 2 ? a : b);
		const bool mipMaps = Driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
		Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
		video::ITexture* texture = Driver->addTexture(name, image);
		Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, mipMaps);
		image->drop();
		return texture;
	}

	scene::ICameraSceneNode* addCamera(const core::vector3df& position)
	{
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0, position, core::vector3df(0.f));
		camera->setFarValue(50000.f);
		refreshCamera(camera);
		return camera;
	}

	//! Texels drawn as squares, however far magnified: the pictures' resolution shows.
	void setLooks(scene::ISceneNode* node, video::ITexture* texture, bool lit = false)
	{
		node->setMaterialTexture(0, texture);
		node->setMaterialFlag(video::EMF_LIGHTING, lit);
		node->setMaterialFlag(video::EMF_BILINEAR_FILTER, false);
	}

	//! An unlit box of the checks.
	scene::IMeshSceneNode* addBox(const core::vector3df& size, const core::vector3df& position,
			scene::ISceneNode* parent = nullptr, video::ITexture* texture = nullptr)
	{
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(size);
		scene::IMeshSceneNode* node = Smgr->addMeshSceneNode(mesh, parent, -1, position);
		mesh->drop();
		setLooks(node, texture ? texture : Checks);
		node->updateAbsolutePosition();
		return node;
	}

	//! A board that plays three shapes, a square and two bars, in one box.
	scene::IAnimatedMeshSceneNode* addShapeShifter()
	{
		scene::SAnimatedMesh* shapes = new scene::SAnimatedMesh;
		const core::aabbox3df box(-1000.f, -1000.f, -100.f, 1000.f, 1000.f, 100.f);
		// The fourth frame is the loop's end, never shown.
		const core::vector3df sizes[] = { core::vector3df(2000.f, 2000.f, 200.f), core::vector3df(2000.f, 800.f, 200.f),
			core::vector3df(800.f, 2000.f, 200.f), core::vector3df(2000.f, 2000.f, 200.f) };
		for (const core::vector3df& size : sizes)
		{
			scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(size);
			mesh->setBoundingBox(box);
			shapes->addMesh(mesh);
			mesh->drop();
		}
		shapes->recalculateBoundingBox();
		scene::IAnimatedMeshSceneNode* node = Smgr->addAnimatedMeshSceneNode(shapes);
		shapes->drop();
		node->setFrameLoop(0, 3);
		node->setAnimationSpeed(2.f);
		setLooks(node, Checks);
		return node;
	}

	//! The ambient light and one point light; the node lit by them.
	scene::ILightSceneNode* light(scene::ISceneNode* node, const core::vector3df& position)
	{
		Smgr->setAmbientLight(video::SColorf(0.3f, 0.3f, 0.3f));
		setLooks(node, Checks, true);
		// Full strength at about its radius away: the faces' shading varies.
		return Smgr->addLightSceneNode(0, position, video::SColorf(1.f, 1.f, 1.f), 7000.f);
	}

	//! The scene's node at the origin, two unchanging boxes 6800 and 8350 units out, and their managers.
	void build(Scene scene, Store store)
	{
		scene::ISceneNode* subject = nullptr;
		switch (scene)
		{
		case Scene::LitFirstPicture:
		case Scene::CameraSwitch:
		case Scene::MovingLight:
		{
			subject = addBox(core::vector3df(2000.f), core::vector3df(0.f));
			subject->setRotation(core::vector3df(20.f, 30.f, 0.f));
			scene::ILightSceneNode* lamp = light(subject, core::vector3df(-3000.f, 3000.f, -5000.f));
			if (scene == Scene::MovingLight)
			{
				// A turn in 7.9 s: about 4.6 degrees in 100 ms.
				scene::ISceneNodeAnimator* round = Smgr->createFlyCircleAnimator(core::vector3df(0.f, 1500.f, 0.f),
						5000.f, 0.0008f);
				lamp->addAnimator(round);
				round->drop();
			}
			if (scene == Scene::CameraSwitch)
			{
				OtherCamera = addCamera(core::vector3df(-4000.f, 2500.f, -5500.f));
				Smgr->setActiveCamera(Camera);
			}
			break;
		}
		case Scene::Windmill:
		{
			// A tower before a wide base, and a sail before it that turns within their box.
			subject = addBox(core::vector3df(800.f, 3000.f, 500.f), core::vector3df(0.f));
			addBox(core::vector3df(3000.f, 400.f, 300.f), core::vector3df(0.f, -1300.f, 0.f), subject);
			scene::ISceneNode* sail = addBox(core::vector3df(2600.f, 500.f, 100.f), core::vector3df(0.f, 0.f, -400.f),
					subject, OtherChecks);
			// 9 degrees a second: 0.9 degrees in 100 ms, which keeps an IoU of 0.98.
			scene::ISceneNodeAnimator* turn = Smgr->createRotationAnimator(core::vector3df(0.f, 0.f, 0.09f));
			sail->addAnimator(turn);
			turn->drop();
			break;
		}
		case Scene::AnimatedMesh:
			subject = addShapeShifter();
			break;
		case Scene::MaterialChanges:
			// A look of its own for each second: a stale picture never comes right again by chance.
			for (s32 k = 0; k < 7; ++k)
				Looks.push_back(checkerTexture(("living-looks-" + std::to_string(k)).c_str(),
						video::SColor(255, 200 - 25 * k, 60 + 25 * k, 80),
						video::SColor(255, 240, 240 - 25 * k, 100 + 20 * k)));
			subject = addBox(core::vector3df(2000.f, 2000.f, 200.f), core::vector3df(0.f), nullptr, Looks[0]);
			break;
		case Scene::Zoom:
			// About 50 pixels tall, and 440 once zoomed.
			subject = addBox(core::vector3df(800.f, 800.f, 80.f), core::vector3df(0.f));
			break;
		case Scene::ViewportGrows:
			// About 100 pixels tall in the small viewport, 420 in the window.
			subject = addBox(core::vector3df(7000.f, 7000.f, 100.f), core::vector3df(0.f));
			ViewPort = core::rect<s32>(0, 0, 200, 150);
			break;
		case Scene::SmallNode:
			subject = addBox(core::vector3df(470.f, 470.f, 47.f), core::vector3df(0.f, 0.f, 1500.f));
			break;
		case Scene::BillboardChild:
		{
			subject = addBox(core::vector3df(1500.f), core::vector3df(0.f));
			scene::IBillboardSceneNode* board = Smgr->addBillboardSceneNode(subject, core::dimension2df(900.f, 1800.f),
					core::vector3df(-1400.f, 0.f, 0.f));
			setLooks(board, OtherChecks);
			break;
		}
		}
		subject->updateAbsolutePosition();
		// The animators where their time puts them, as in a scene that has run
		// a while: the light's first picture is of the light the frame draws.
		Smgr->getRootSceneNode()->OnAnimate(Timer->getTime());

		if (store == Store::Budget)
			Shared = new CaptureBudget;
		else if (store == Store::Atlas)
			Shared = new ImposterAtlas(Device);
		// Every picture asked for is taken: what is judged is which are asked
		// for, not how many this machine draws in 4 ms.
		if (Shared)
			Shared->setTimeLimit(0.f);
		watch(subject, subjectStill(scene) && !viewChanges(scene));
		// The big board would hide them.
		if (scene != Scene::ViewportGrows)
		{
			watch(addBox(core::vector3df(1000.f), core::vector3df(-3000.f, -1200.f, -1000.f)), !viewChanges(scene));
			watch(addBox(core::vector3df(1000.f), core::vector3df(2800.f, 1000.f, 800.f)), !viewChanges(scene));
		}
	}

	void watch(scene::ISceneNode* node, bool still)
	{
		ImposterManager* manager = new ImposterManager(Device, Shared);
		manager->setCaptureClearColor(Background);
		manager->addNode(node);
		Nodes.push_back(Watched{ node, manager, still });
	}

	//! What the scene changes before the frame's updates.
	void change(Scene scene, u32 frame)
	{
		const u32 elapsed = frame * FrameTime;
		switch (scene)
		{
		case Scene::CameraSwitch:
			if (frame == 100 || frame == 250)
				Smgr->setActiveCamera(frame == 100 ? OtherCamera : Camera);
			break;
		case Scene::MaterialChanges:
			// In the first frame of each second.
			if (frame > 0 && elapsed / 1000 != (elapsed - FrameTime) / 1000)
				setLooks(Nodes[0].Node, Looks[elapsed / 1000]);
			break;
		case Scene::Zoom:
			// From frame 60 to 180, by the same factor each frame.
			if (frame >= 60 && frame <= 180)
				Camera->setFOV(core::PI / 2.5f * std::pow(8.f, -f32(frame - 60) / 120.f));
			break;
		case Scene::ViewportGrows:
			if (frame == 100)
				ViewPort = Window;
			if (frame == 250)
			{
				ViewPort = core::rect<s32>(0, Window.getHeight() / 6, Window.getWidth(), Window.getHeight() * 5 / 6);
				Camera->setAspectRatio(f32(ViewPort.getWidth()) / f32(ViewPort.getHeight()));
			}
			break;
		default:
			break;
		}
	}

	//! The engine's box lines off, which the imposters turn on: frames are judged by the nodes alone.
	void hideBoxLines(scene::ISceneNode* under)
	{
		for (scene::ISceneNode* node : under->getChildren())
		{
			node->setDebugDataVisible(scene::EDS_OFF);
			hideBoxLines(node);
		}
	}

	//! Draws the scene in the frame's viewport; the back buffer when wanted, before presenting.
	void drawScene(Image* frame)
	{
		hideBoxLines(Smgr->getRootSceneNode());
		Smgr->drawAll();
		if (frame)
			*frame = readBackBuffer(Driver);
		Driver->endScene();
	}

	//! The frame with every watched node drawn as itself, from the same pose, at the same time.
	Image meshFrame()
	{
		std::vector<std::pair<bool, bool>> shown;
		for (const Watched& watched : Nodes)
		{
			Imposter* imposter = watched.Manager->getImposter();
			shown.emplace_back(watched.Node->isVisible(), imposter && imposter->isVisible());
			watched.Node->setVisible(true);
			if (imposter)
				imposter->setVisible(false);
		}
		Driver->beginScene(true, true, Background);
		Driver->setViewPort(ViewPort);
		Image frame;
		drawScene(&frame);
		for (u32 i = 0; i < Nodes.size(); ++i)
		{
			Nodes[i].Node->setVisible(shown[i].first);
			if (Imposter* imposter = Nodes[i].Manager->getImposter())
				imposter->setVisible(shown[i].second);
		}
		return frame;
	}

	//! The node's box and its mesh and billboard descendants', in world space.
	static void addExtent(scene::ISceneNode* node, core::aabbox3df& box)
	{
		if (node->getType() == scene::ESNT_BILLBOARD)
		{
			const core::dimension2df size = static_cast<scene::IBillboardSceneNode*>(node)->getSize();
			const f32 half = std::max(size.Width, size.Height) / 2.f;
			box.addInternalBox(core::aabbox3df(node->getAbsolutePosition() - core::vector3df(half),
					node->getAbsolutePosition() + core::vector3df(half)));
		}
		else
			box.addInternalBox(node->getTransformedBoundingBox());
		for (scene::ISceneNode* child : node->getChildren())
			if (child->getType() == scene::ESNT_MESH || child->getType() == scene::ESNT_ANIMATED_MESH
					|| child->getType() == scene::ESNT_BILLBOARD)
				addExtent(child, box);
	}

	//! The node's rectangle on screen with a margin; empty unless it lies wholly in the viewport.
	core::rect<s32> screenArea(scene::ISceneNode* node) const
	{
		core::aabbox3df box = node->getTransformedBoundingBox();
		addExtent(node, box);
		core::vector3df corners[8];
		box.getEdges(corners);
		scene::ICameraSceneNode* camera = Smgr->getActiveCamera();
		core::matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
		core::rect<f32> area(1e9f, 1e9f, -1e9f, -1e9f);
		for (const core::vector3df& corner : corners)
		{
			f32 clip[4] = { corner.X, corner.Y, corner.Z, 1.f };
			viewProjection.multiplyWith1x4Matrix(clip);
			if (clip[3] <= 0.f)
				return core::rect<s32>();
			const f32 x = ViewPort.UpperLeftCorner.X + (clip[0] / clip[3] + 1.f) / 2.f * ViewPort.getWidth();
			const f32 y = ViewPort.UpperLeftCorner.Y + (1.f - clip[1] / clip[3]) / 2.f * ViewPort.getHeight();
			area.UpperLeftCorner.X = std::min(area.UpperLeftCorner.X, x);
			area.UpperLeftCorner.Y = std::min(area.UpperLeftCorner.Y, y);
			area.LowerRightCorner.X = std::max(area.LowerRightCorner.X, x);
			area.LowerRightCorner.Y = std::max(area.LowerRightCorner.Y, y);
		}
		const core::rect<s32> grown(s32(area.UpperLeftCorner.X) - 4, s32(area.UpperLeftCorner.Y) - 4,
				s32(area.LowerRightCorner.X) + 5, s32(area.LowerRightCorner.Y) + 5);
		if (grown.UpperLeftCorner.X < ViewPort.UpperLeftCorner.X
				|| grown.UpperLeftCorner.Y < ViewPort.UpperLeftCorner.Y
				|| grown.LowerRightCorner.X > ViewPort.LowerRightCorner.X
				|| grown.LowerRightCorner.Y > ViewPort.LowerRightCorner.Y)
			return core::rect<s32>();
		return grown;
	}

	scene::ICameraSceneNode* Camera = nullptr;
	//! The camera of the switch, or null.
	scene::ICameraSceneNode* OtherCamera = nullptr;
	video::ITexture* Checks = nullptr;
	video::ITexture* OtherChecks = nullptr;
	//! The looks the program gives the node, one a second, where it changes them.
	std::vector<video::ITexture*> Looks;
	core::rect<s32> Window;
	//! Where the frame is drawn: the window, but in the scene whose viewport grows.
	core::rect<s32> ViewPort;
	//! The scene's node first.
	std::vector<Watched> Nodes;
	//! Null, a budget or an atlas, on the heap.
	CaptureBudget* Shared = nullptr;
};

TEST_P(LivingScenesTest, EveryPictureLooksAsTheNodeDoes)
{
	const Scene scene = std::get<0>(GetParam());
	const Store store = std::get<1>(GetParam());
	build(scene, store);

	u32 samples = 0, right = 0, laterCaptures = 0, wrongShown = 0;
	Figures worst;
	f32 firstColourError = 0.f;
	std::vector<u32> captures(Nodes.size(), 0);
	for (u32 frame = 0; frame < Frames; ++frame)
	{
		if (frame > 0)
			Timer->setTime(Timer->getTime() + FrameTime);
		change(scene, frame);
		Driver->beginScene(true, true, Background);
		Driver->setViewPort(ViewPort);
		// A shared store's frame as the program's: its managers in one pass.
		if (Shared)
		{
			Shared->beginFrame();
			Shared->updateManagers();
			Shared->captureQueued();
		}
		else
			for (const Watched& watched : Nodes)
				watched.Manager->update();

		// A lone manager is judged right after each of its refreshes alone:
		// between them its pictures age by design.
		std::vector<bool> judged(Nodes.size(), store != Store::OwnTarget && frame % SampleEvery == 0);
		for (u32 i = 0; i < Nodes.size(); ++i)
		{
			const u32 count = Nodes[i].Manager->getCaptureCount();
			if (store == Store::OwnTarget)
				judged[i] = count > captures[i];
			if (frame > 0 && Nodes[i].Still)
				laterCaptures += count - captures[i];
			captures[i] = count;
		}
		if (std::find(judged.begin(), judged.end(), true) == judged.end())
		{
			drawScene(nullptr);
			continue;
		}
		Image shown;
		drawScene(&shown);
		const Image mesh = meshFrame();

		bool allRight = true;
		u32 measured = 0;
		for (u32 i = 0; i < Nodes.size(); ++i)
		{
			const core::rect<s32> area = judged[i] ? screenArea(Nodes[i].Node) : core::rect<s32>();
			if (area.getArea() == 0)
				continue;
			const Figures figures = compare(crop(shown, area), crop(mesh, area));
			++measured;
			allRight = allRight && figures.right();
			worst.Iou = std::min(worst.Iou, figures.Iou);
			worst.ColourError = std::max(worst.ColourError, figures.ColourError);
			worst.Sharpness = std::min(worst.Sharpness, figures.Sharpness);
			if (frame == 0)
				firstColourError = std::max(firstColourError, figures.ColourError);
			if (!figures.right() && ++wrongShown <= 3)
				std::printf("  %s/%s frame %3u node %u: IoU %.3f colour %.3f sharpness %.2f\n", SceneNames[int(scene)],
						StoreNames[int(store)], frame, i, figures.Iou, figures.ColourError, figures.Sharpness);
		}
		if (!measured)
			continue;
		++samples;
		right += allRight ? 1 : 0;
	}

	const f32 shareRight = samples ? f32(right) / f32(samples) : 0.f;
	std::printf("[ LIVING ] %-16s %-9s samples %2u right %.2f IoU-min %.3f colour-max %.3f (first %.3f) "
				"sharpness-min %.2f still-captures %u\n",
			SceneNames[int(scene)], StoreNames[int(store)], samples, shareRight, worst.Iou, worst.ColourError,
			firstColourError, worst.Sharpness, laterCaptures);
	RecordProperty("Samples", int(samples));
	RecordProperty("ShareRight", std::to_string(shareRight));
	RecordProperty("IouMin", std::to_string(worst.Iou));
	RecordProperty("ColourErrorMax", std::to_string(worst.ColourError));
	RecordProperty("SharpnessMin", std::to_string(worst.Sharpness));
	RecordProperty("StillCaptures", int(laterCaptures));

	if (store == Store::OwnTarget)
	{
		// Its first picture and one at each of the three refreshes since.
		EXPECT_GE(samples, 4u);
		EXPECT_EQ(right, samples) << "a picture wrong right after its refresh";
	}
	else
	{
		EXPECT_GE(samples, Frames / SampleEvery * 9 / 10);
		EXPECT_GE(shareRight, MinShareRight) << right << " of " << samples << " samples right";
		EXPECT_EQ(laterCaptures, 0u) << "pictures retaken of nodes that did not change";
	}
}

INSTANTIATE_TEST_SUITE_P(Scenes, LivingScenesTest,
		::testing::Combine(::testing::Values(Scene::LitFirstPicture, Scene::CameraSwitch, Scene::MovingLight,
								   Scene::Windmill, Scene::AnimatedMesh, Scene::MaterialChanges, Scene::Zoom,
								   Scene::ViewportGrows, Scene::SmallNode, Scene::BillboardChild),
				::testing::Values(Store::OwnTarget, Store::Budget, Store::Atlas)),
		[](const ::testing::TestParamInfo<std::tuple<Scene, Store>>& info) {
			return std::string(SceneNames[int(std::get<0>(info.param))]) + StoreNames[int(std::get<1>(info.param))];
		});

} // end anonymous namespace
