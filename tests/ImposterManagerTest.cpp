// The imposter manager in the demo's frame loop: construction, distance switching, capture.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <imposter/CaptureBudget.h>
#include <imposter/ImposterAtlas.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "DemoScene.h"
#include "Readback.h"
#include "OpenGLDeviceTest.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

// Background of a frame in which a capture ran: its second clear.
const video::SColor CaptureBackground(255, 0, 0, 255);

const f32 NotANumber = std::numeric_limits<f32>::quiet_NaN();

::testing::Environment* const Keeper = ::testing::AddGlobalTestEnvironment(new KeepDisplay);

//! An unlit cube of one colour; its box, which the imposter is fitted to, may be set apart.
scene::IMeshSceneNode* addCube(scene::ISceneManager* smgr, f32 size, video::SColor color,
		const core::vector3df& position)
{
	scene::IMesh* mesh = smgr->getGeometryCreator()->createCubeMesh(core::vector3df(size));
	smgr->getMeshManipulator()->setVertexColors(mesh, color);
	scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, 0, -1, position);
	mesh->drop();
	node->setMaterialFlag(video::EMF_LIGHTING, false);
	return node;
}

//! A device with a cube tracked at the origin, the user's camera and a stopped timer.
class ManagerFixture
{
protected:
	bool build(video::E_DRIVER_TYPE driverType)
	{
		Device = createTestDevice(driverType);
		if (!Device)
			return false;
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		Timer->stop();
		Tracked = addCube(Smgr, 1000.f, video::SColor(255, 255, 0, 0), core::vector3df(0.f));
		Camera = Smgr->addCameraSceneNode();
		Camera->setFarValue(20000.f);
		return true;
	}

	void makeManager(u32 startTime, CaptureBudget* budget = nullptr)
	{
		Timer->setTime(startTime);
		Budget = budget;
		Manager = new ImposterManager(Device, budget);
		Manager->addNode(Tracked);
	}

	void destroy()
	{
		delete Manager;
		if (Device)
			Device->drop();
	}

	//! Puts the camera there, looking at target, with its matrices current.
	void placeCamera(const core::vector3df& position, const core::vector3df& target = core::vector3df(0.f))
	{
		Camera->setPosition(position);
		Camera->setTarget(target);
		refreshCamera(Camera);
	}

	//! One frame of the demo's loop; the back buffer as it stands before presenting.
	Image runFrame()
	{
		Driver->beginScene(true, true, DemoClearColor);
		if (ViewPort.getArea() > 0)
			Driver->setViewPort(ViewPort);
		if (Budget)
			Budget->beginFrame();
		if (Manager)
			Manager->update();
		if (Budget)
			Budget->captureQueued();
		Smgr->drawAll();
		Image frame = readBackBuffer(Driver);
		Driver->endScene();
		return frame;
	}

	//! Whether a frame showed the background of a capture; the corner is never covered.
	static bool capturedIn(const Image& frame)
	{
		return nearColor(frame.at(0, 0), CaptureBackground);
	}

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	scene::IMeshSceneNode* Tracked = nullptr;
	scene::ICameraSceneNode* Camera = nullptr;
	ImposterManager* Manager = nullptr;
	//! The budget a lone manager may be given; not owned.
	CaptureBudget* Budget = nullptr;
	//! When not empty, the viewport each frame draws through.
	core::rect<s32> ViewPort;
};

class OpenGLFixture : public ManagerFixture, public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(build(video::EDT_OPENGL)) << "no OpenGL window; is a display (Xvfb) running?";
	}
	void TearDown() override { destroy(); }
};

// ---------------------------------------------------------------------------
// Construction

using ConstructionTest = OpenGLFixture;

TEST_F(ConstructionTest, KeepsTheUsersCameraAndMakesTheNamedRenderTarget)
{
	ASSERT_EQ(Smgr->getActiveCamera(), Camera);
	makeManager(1000);

	// The capture camera the manager adds would otherwise be the active one.
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);

	video::ITexture* target = Manager->getRenderTarget();
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->getSize(), core::dimension2d<u32>(256, 256));
	EXPECT_EQ(target->getName().getPath(), io::path("Imposter256RTT"));
	EXPECT_EQ(Driver->findTexture("Imposter256RTT"), target);
	EXPECT_EQ(Manager->getImposter(), nullptr);
}

TEST_F(ConstructionTest, TheNodeRegisteredLastIsTheTrackedOne)
{
	scene::IMeshSceneNode* first = addCube(Smgr, 1000.f, video::SColor(255, 0, 255, 0), core::vector3df(0.f));
	placeCamera(core::vector3df(0.f, 0.f, -6000.f));
	Timer->setTime(1000);
	Manager = new ImposterManager(Device);
	Manager->addNode(first);
	Manager->addNode(Tracked);

	EXPECT_TRUE(capturedIn(runFrame()));
	ASSERT_NE(Manager->getImposter(), nullptr);
	EXPECT_TRUE(Manager->getImposter()->isVisible());
	EXPECT_FALSE(Tracked->isVisible());
	EXPECT_TRUE(first->isVisible()) << "no longer the manager's concern";
}

TEST_F(ConstructionTest, ANodeRegisteredOnceAnImposterExistsGetsItsOwn)
{
	placeCamera(core::vector3df(0.f, 0.f, -6000.f));
	makeManager(1000);
	ASSERT_TRUE(capturedIn(runFrame()));
	Imposter* first = Manager->getImposter();
	ASSERT_NE(first, nullptr);
	first->grab(); // to see it leave the scene
	ASSERT_FALSE(Tracked->isVisible());

	// A green cube beside the red one, registered well within the interval.
	scene::IMeshSceneNode* other = addCube(Smgr, 1000.f, video::SColor(255, 0, 255, 0),
			core::vector3df(1500.f, 0.f, 0.f));
	Timer->setTime(1100);
	Manager->addNode(other);
	EXPECT_TRUE(Tracked->isVisible()) << "the first node is given back as itself";
	EXPECT_EQ(first->getParent(), nullptr) << "its imposter left the scene";
	EXPECT_EQ(Manager->getImposter(), nullptr);
	first->drop();

	const Image frame = runFrame();
	EXPECT_TRUE(capturedIn(frame)) << "the new node's picture is taken at once";
	Imposter* second = Manager->getImposter();
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(second->isVisible());
	EXPECT_FALSE(other->isVisible());
	EXPECT_TRUE(Tracked->isVisible());

	// Both cubes show: the red one as itself, the green one in its imposter.
	u32 red = 0;
	u32 green = 0;
	for (const video::SColor& pixel : frame.Pixels)
	{
		red += nearColor(pixel, video::SColor(255, 255, 0, 0), 40) ? 1 : 0;
		green += nearColor(pixel, video::SColor(255, 0, 255, 0), 40) ? 1 : 0;
	}
	EXPECT_GT(red, 1000u);
	EXPECT_GT(green, 1000u);
}

TEST_F(ConstructionTest, FramesBeforeANodeIsRegisteredChangeNothing)
{
	placeCamera(core::vector3df(0.f, 0.f, -6000.f));
	Timer->setTime(1000);
	Manager = new ImposterManager(Device);

	EXPECT_FALSE(capturedIn(runFrame()));
	EXPECT_EQ(Manager->getImposter(), nullptr);
	EXPECT_TRUE(Tracked->isVisible());

	// Far and overdue from the start: the first frame with a node captures.
	Manager->addNode(Tracked);
	EXPECT_TRUE(capturedIn(runFrame()));
	ASSERT_NE(Manager->getImposter(), nullptr);
	EXPECT_FALSE(Tracked->isVisible());
}

class NullDriverTest : public ManagerFixture, public ::testing::Test
{
protected:
	void SetUp() override { ASSERT_TRUE(build(video::EDT_NULL)); }
	void TearDown() override { destroy(); }
};

TEST_F(NullDriverTest, NeverCapturesAndShowsTheMeshAtEveryDistance)
{
	ASSERT_FALSE(Driver->queryFeature(video::EVDF_RENDER_TO_TARGET));
	makeManager(1000);
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	EXPECT_EQ(Manager->getRenderTarget(), nullptr);

	// Every frame far and overdue: each would capture if the manager could.
	u32 time = 1000;
	for (f32 distance : { 6000.f, 15000.f, 1.0e6f, 1.0e9f })
	{
		SCOPED_TRACE(distance);
		placeCamera(core::vector3df(0.f, 0.f, -distance));
		for (u32 frame = 0; frame < 2; ++frame, time += 5000)
		{
			Timer->setTime(time);
			Driver->beginScene(true, true, DemoClearColor);
			Manager->update();
			Smgr->drawAll();
			Driver->endScene();
			EXPECT_EQ(Manager->getImposter(), nullptr);
			EXPECT_TRUE(Tracked->isVisible());
			EXPECT_EQ(Smgr->getActiveCamera(), Camera);
		}
	}
}

//! The log lines of warnings and worse that the device's logger was given.
class LogRecorder : public IEventReceiver
{
public:
	bool OnEvent(const SEvent& event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT || event.LogEvent.Level < ELL_WARNING)
			return false;
		Lines.push_back(event.LogEvent.Text);
		return true;
	}

	std::vector<std::string> Lines;
};

// The real OpenGL driver refuses a render target only when its framebuffer
// is incomplete or memory runs out, and on Mesa neither can be brought about
// for a 256 x 256 target by any honest means (the one configuration that
// would, a stencil buffer without packed depth and stencil, cannot be had:
// Mesa will not disable that extension). The null driver, which renders
// into no textures, leaves the manager without a render target just as a
// refusal does, through the same path.
TEST_F(NullDriverTest, AManagerWithoutARenderTargetSaysSoOnceAndShowsTheMesh)
{
	LogRecorder log;
	Device->setEventReceiver(&log);
	Device->getLogger()->setLogLevel(ELL_WARNING);
	makeManager(1000);
	ImposterManager second(Device);
	EXPECT_FALSE(Manager->hasRenderTarget());
	EXPECT_FALSE(second.hasRenderTarget());

	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	for (u32 time : { 1000u, 5000u, 9000u })
	{
		Timer->setTime(time);
		Driver->beginScene(true, true, DemoClearColor);
		Manager->update();
		Smgr->drawAll();
		Driver->endScene();
	}
	EXPECT_TRUE(Tracked->isVisible());
	ASSERT_EQ(log.Lines.size(), 2u) << "one line a manager, and no more as it runs";
	for (const std::string& line : log.Lines)
		EXPECT_NE(line.find("always drawn as itself"), std::string::npos) << line;
	Device->setEventReceiver(nullptr);
}

// ---------------------------------------------------------------------------
// Lifetime: what deleting the manager gives back, whatever the user did before

enum class UserAction
{
	Nothing,
	RemovedTheNode, //!< the tracked node taken out of the scene while its imposter showed
	ClearedTheScene,
	RemovedAllTextures
};

struct LifetimeCase
{
	const char* Name;
	UserAction Action;
};

void PrintTo(const LifetimeCase& c, std::ostream* os)
{
	*os << c.Name;
}

const LifetimeCase LifetimeCases[] = {
	{ "Nothing", UserAction::Nothing },
	{ "RemovedTheNode", UserAction::RemovedTheNode },
	{ "ClearedTheScene", UserAction::ClearedTheScene },
	{ "RemovedAllTextures", UserAction::RemovedAllTextures },
};

class LifetimeTest : public OpenGLFixture, public ::testing::WithParamInterface<LifetimeCase>
{
protected:
	//! The camera the manager added for its captures.
	scene::ICameraSceneNode* captureCamera() const
	{
		for (scene::ISceneNode* child : Smgr->getRootSceneNode()->getChildren())
			if (child->getType() == scene::ESNT_CAMERA && child != Camera)
				return static_cast<scene::ICameraSceneNode*>(child);
		return nullptr;
	}
};

TEST_P(LifetimeTest, DeletingTheManagerShowsTheNodeAndReleasesAllItMade)
{
	const UserAction action = GetParam().Action;
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);
	ASSERT_TRUE(capturedIn(runFrame()));
	ASSERT_FALSE(Tracked->isVisible());

	// Held here as well, to see who else still holds them afterwards. The
	// node is not: a child of it, held, shows whether it still lives, since
	// a node's destructor takes its children off it.
	Imposter* imposter = Manager->getImposter();
	scene::ICameraSceneNode* capturer = captureCamera();
	video::ITexture* target = Manager->getRenderTarget();
	ASSERT_TRUE(imposter && capturer && target);
	const io::path targetName = target->getName().getPath();
	scene::ISceneNode* witness = Smgr->addEmptySceneNode(Tracked);
	const std::initializer_list<IReferenceCounted*> held = { imposter, capturer, target, witness };
	for (IReferenceCounted* object : held)
		object->grab();

	const video::SColor red(255, 255, 0, 0);
	switch (action)
	{
	case UserAction::Nothing:
		break;
	case UserAction::RemovedTheNode:
	{
		Tracked->remove();
		// Far and due, then near: a node out of the scene is drawn by nobody,
		// nor its picture, and nothing of the manager's fails on it.
		Timer->setTime(20000);
		for (f32 distance : { 8000.f, 3000.f })
		{
			placeCamera(core::vector3df(0.f, 0.f, -distance));
			const Image frame = runFrame();
			EXPECT_FALSE(capturedIn(frame)) << distance;
			EXPECT_FALSE(imposter->isVisible()) << distance;
			EXPECT_FALSE(nearColor(frame.at(400, 300), red, 40)) << distance;
		}
		break;
	}
	case UserAction::ClearedTheScene:
		Smgr->clear();
		Camera = nullptr;
		break;
	case UserAction::RemovedAllTextures:
		Driver->removeAllTextures();
		break;
	}
	EXPECT_EQ(witness->getParent(), Tracked) << "the manager holds the node";
	const bool inScene = Tracked->getParent() != nullptr;

	delete Manager;
	Manager = nullptr;
	// The driver holds the texture it last drew with until it draws without one.
	Driver->beginScene(true, true, DemoClearColor);
	Driver->draw2DRectangle(DemoClearColor, core::rect<s32>(0, 0, 1, 1));
	Driver->endScene();

	EXPECT_EQ(imposter->getParent(), nullptr);
	EXPECT_EQ(capturer->getParent(), nullptr);
	EXPECT_EQ(Driver->findTexture(targetName), nullptr);
	// Nobody but this test holds the imposter, the camera or the texture, and
	// the node lives on only in the scene.
	EXPECT_EQ(imposter->getReferenceCount(), 1);
	EXPECT_EQ(capturer->getReferenceCount(), 1);
	EXPECT_EQ(target->getReferenceCount(), 1);
	if (inScene)
	{
		ASSERT_EQ(witness->getParent(), Tracked);
		EXPECT_EQ(Tracked->getReferenceCount(), 1);
		EXPECT_TRUE(Tracked->isVisible());
		// Where the imposter stood, the node as itself.
		const Image frame = runFrame();
		EXPECT_TRUE(nearColor(frame.at(400, 300), red, 40));
		EXPECT_FALSE(capturedIn(frame));
	}
	else
	{
		EXPECT_EQ(witness->getParent(), nullptr) << "the manager let go of the node out of the scene";
	}
	for (IReferenceCounted* object : held)
		object->drop();
}

INSTANTIATE_TEST_SUITE_P(Users, LifetimeTest, ::testing::ValuesIn(LifetimeCases),
		[](const ::testing::TestParamInfo<LifetimeCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// The public capture operations, called by the user

using CreateImposterTest = OpenGLFixture;

TEST_F(CreateImposterTest, RetakesTheTrackedNodesPictureAndReplacesAnotherNodes)
{
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);
	Manager->createImposter(Tracked);
	Imposter* first = Manager->getImposter();
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(first->isVisible());
	EXPECT_FALSE(Tracked->isVisible());

	// The same node: the same imposter, a new picture.
	Manager->createImposter(Tracked);
	EXPECT_EQ(Manager->getImposter(), first);
	EXPECT_EQ(Manager->getCaptureCount(), 2u);

	// Another node: the first is given back as itself, with its imposter gone.
	first->grab();
	scene::IMeshSceneNode* other = addCube(Smgr, 1000.f, video::SColor(255, 0, 255, 0),
			core::vector3df(1500.f, 0.f, 0.f));
	Manager->createImposter(other);
	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_EQ(first->getParent(), nullptr);
	EXPECT_EQ(first->getReferenceCount(), 1);
	first->drop();
	ASSERT_NE(Manager->getImposter(), nullptr);
	EXPECT_TRUE(Manager->getImposter()->isVisible());
	EXPECT_FALSE(other->isVisible());
}

//! A call that the manager must refuse, leaving everything as it was.
enum class Misuse
{
	CreateForNoNode,
	CreateForTheTrackedNode,
	RefreshNoImposter,
	RefreshAnotherImposter
};

struct MisuseCase
{
	const char* Name;
	video::E_DRIVER_TYPE DriverType;
	//! Whether the manager has taken its own picture before the call.
	bool OwnPictureFirst;
	Misuse Call;
};

void PrintTo(const MisuseCase& c, std::ostream* os)
{
	*os << c.Name;
}

const MisuseCase MisuseCases[] = {
	{ "CreateForANullNode", video::EDT_OPENGL, false, Misuse::CreateForNoNode },
	{ "CreateForANullNodeOnceAnImposterShows", video::EDT_OPENGL, true, Misuse::CreateForNoNode },
	{ "RefreshANullImposter", video::EDT_OPENGL, false, Misuse::RefreshNoImposter },
	{ "RefreshANullImposterOnceOneShows", video::EDT_OPENGL, true, Misuse::RefreshNoImposter },
	{ "RefreshAnotherImposterBeforeAnyOfItsOwn", video::EDT_OPENGL, false, Misuse::RefreshAnotherImposter },
	{ "RefreshAnotherImposterOnceItsOwnShows", video::EDT_OPENGL, true, Misuse::RefreshAnotherImposter },
	{ "CreateWithoutRenderTargets", video::EDT_NULL, false, Misuse::CreateForTheTrackedNode },
	{ "RefreshAnotherImposterWithoutRenderTargets", video::EDT_NULL, false, Misuse::RefreshAnotherImposter },
};

class MisuseTest : public ManagerFixture, public ::testing::TestWithParam<MisuseCase>
{
protected:
	void SetUp() override { ASSERT_TRUE(build(GetParam().DriverType)); }
	void TearDown() override { destroy(); }
};

TEST_P(MisuseTest, DoesNothing)
{
	const MisuseCase& c = GetParam();
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);
	if (c.OwnPictureFirst)
	{
		ASSERT_TRUE(capturedIn(runFrame()));
	}
	Imposter* own = Manager->getImposter();
	const u32 captures = Manager->getCaptureCount();
	const bool trackedShown = Tracked->isVisible();

	// Another node's imposter, fitted but never given a picture.
	scene::IMeshSceneNode* other = addCube(Smgr, 1000.f, video::SColor(255, 0, 255, 0),
			core::vector3df(1500.f, 0.f, 0.f));
	Imposter* foreign = new Imposter(other, Smgr);
	switch (c.Call)
	{
	case Misuse::CreateForNoNode:
		Manager->createImposter(nullptr);
		break;
	case Misuse::CreateForTheTrackedNode:
		Manager->createImposter(Tracked);
		break;
	case Misuse::RefreshNoImposter:
		Manager->refreshImposter(nullptr);
		break;
	case Misuse::RefreshAnotherImposter:
		Manager->refreshImposter(foreign);
		break;
	}

	EXPECT_EQ(Manager->getCaptureCount(), captures);
	EXPECT_EQ(Manager->getImposter(), own);
	EXPECT_EQ(Tracked->isVisible(), trackedShown);
	EXPECT_TRUE(c.OwnPictureFirst || Tracked->isVisible());
	EXPECT_FALSE(foreign->isVisible());
	EXPECT_EQ(foreign->getMaterial(0).getTexture(0), nullptr);
	EXPECT_TRUE(other->isVisible());
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	foreign->remove();
	foreign->drop();
}

INSTANTIATE_TEST_SUITE_P(Calls, MisuseTest, ::testing::ValuesIn(MisuseCases),
		[](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Distance switching, frame by frame

//! What stands for the tracked node after a frame.
enum class Shown
{
	MeshNoImposter, //!< the node is visible, no imposter exists
	Imposter, //!< the imposter is visible, the node hidden
	MeshImposterKept //!< the node is visible, the imposter exists but is hidden
};

struct SwitchFrame
{
	f32 Distance; //!< from the tracked node to the camera; not a number allowed
	u32 Time; //!< the virtual timer during the frame
	Shown Expected;
	bool Captures;
};

struct SwitchCase
{
	const char* Name;
	u32 StartTime; //!< the timer when the manager is built
	std::vector<SwitchFrame> Frames;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
	*os << c.Name;
}

const u32 WrapStart = 0xFFFFFFFFu - 500u; // 501 ms before the timer wraps to 0

const SwitchCase SwitchCases[] = {
	{ "NearFramesWithoutImposterChangeNothing", 10000,
		{ { 3000.f, 10000, Shown::MeshNoImposter, false },
		  { 4999.f, 30000, Shown::MeshNoImposter, false } } },
	{ "FirstFarFrameCapturesAtOnce", 10000,
		{ { 6000.f, 10000, Shown::Imposter, true },
		  { 6000.f, 10000, Shown::Imposter, false } } },
	// The initial refresh time lies before the wrap: still overdue at once.
	{ "FirstFarFrameCapturesAtOnceAtTimeZero", 0,
		{ { 9000.f, 0, Shown::Imposter, true } } },
	{ "ExactlyFarDistanceIsNear", 10000,
		{ { 5000.f, 10000, Shown::MeshNoImposter, false },
		  { 5001.f, 10000, Shown::Imposter, true },
		  { 5000.f, 10000, Shown::MeshImposterKept, false },
		  { 5000.f, 50000, Shown::MeshImposterKept, false } } },
	{ "NotANumberDistanceIsNear", 10000,
		{ { NotANumber, 10000, Shown::MeshNoImposter, false },
		  { 6000.f, 10000, Shown::Imposter, true },
		  { NotANumber, 20000, Shown::MeshImposterKept, false } } },
	{ "RecapturesOnlyAfterMoreThanTheInterval", 10000,
		{ { 6000.f, 10000, Shown::Imposter, true },
		  { 7000.f, 11000, Shown::Imposter, false },
		  { 7000.f, 12000, Shown::Imposter, false },
		  { 7000.f, 12001, Shown::Imposter, true },
		  { 8000.f, 14001, Shown::Imposter, false },
		  { 8000.f, 14002, Shown::Imposter, true } } },
	{ "IntervalAcrossTheTimerWrap", WrapStart,
		{ { 6000.f, WrapStart, Shown::Imposter, true },
		  { 6000.f, 100, Shown::Imposter, false },
		  { 6000.f, 1499, Shown::Imposter, false },
		  { 6000.f, 1500, Shown::Imposter, true } } },
	{ "FarNearFarWithinTheIntervalKeepsTheMesh", 10000,
		{ { 6000.f, 10000, Shown::Imposter, true },
		  { 4000.f, 10500, Shown::MeshImposterKept, false },
		  { 6000.f, 11000, Shown::MeshImposterKept, false },
		  { 6000.f, 12000, Shown::MeshImposterKept, false },
		  { 6000.f, 12001, Shown::Imposter, true } } },
	// Near frames hide the imposter at once and never capture, even when due.
	{ "NearFrameWhenDueShowsTheMeshWithoutCapture", 10000,
		{ { 6000.f, 10000, Shown::Imposter, true },
		  { 3000.f, 30000, Shown::MeshImposterKept, false },
		  { 6000.f, 30000, Shown::Imposter, true } } },
};

//! Each case for a manager of its own, and for a lone manager with a budget of the
//! fixed refresh, one capture a frame: it captures as it would alone.
class SwitchingTest : public OpenGLFixture,
					  public ::testing::WithParamInterface<std::tuple<SwitchCase, bool>>
{
protected:
	SwitchingTest()
	{
		SharedBudget.setOrder(CaptureBudget::ECO_OLDEST_FIRST);
		SharedBudget.setCaptureLimit(1);
		SharedBudget.setTimeLimit(0.f);
	}

	CaptureBudget SharedBudget;
};

TEST_P(SwitchingTest, ShowsMeshOrImposterAndCapturesWhenDue)
{
	const SwitchCase& c = std::get<0>(GetParam());
	// Along a direction that puts the camera exactly 5000 away at (3000, 0, -4000).
	const core::vector3df direction(0.6f, 0.f, -0.8f);
	placeCamera(direction * 3000.f);
	makeManager(c.StartTime, std::get<1>(GetParam()) ? &SharedBudget : nullptr);

	for (size_t i = 0; i < c.Frames.size(); ++i)
	{
		const SwitchFrame& f = c.Frames[i];
		SCOPED_TRACE(testing::Message() << "frame " << i << ", distance " << f.Distance
				<< ", time " << f.Time);
		// As the demo would have drawn the previous frame from there.
		placeCamera(direction * f.Distance);
		const f32 measured = Tracked->getAbsolutePosition().getDistanceFrom(Camera->getAbsolutePosition());
		if (f.Distance == 5000.f)
		{
			ASSERT_EQ(measured, 5000.f);
		}
		else if (std::isnan(f.Distance))
		{
			ASSERT_TRUE(std::isnan(measured));
		}
		Timer->setTime(f.Time);

		const Image frame = runFrame();

		EXPECT_EQ(capturedIn(frame), f.Captures);
		if (!f.Captures)
		{
			EXPECT_TRUE(nearColor(frame.at(0, 0), DemoClearColor));
		}
		Imposter* imposter = Manager->getImposter();
		switch (f.Expected)
		{
		case Shown::MeshNoImposter:
			EXPECT_EQ(imposter, nullptr);
			EXPECT_TRUE(Tracked->isVisible());
			break;
		case Shown::Imposter:
			ASSERT_NE(imposter, nullptr);
			EXPECT_TRUE(imposter->isVisible());
			EXPECT_FALSE(Tracked->isVisible());
			break;
		case Shown::MeshImposterKept:
			ASSERT_NE(imposter, nullptr);
			EXPECT_FALSE(imposter->isVisible());
			EXPECT_TRUE(Tracked->isVisible());
			break;
		}
		EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	}
}

INSTANTIATE_TEST_SUITE_P(Frames, SwitchingTest,
		::testing::Combine(::testing::ValuesIn(SwitchCases), ::testing::Bool()),
		[](const ::testing::TestParamInfo<std::tuple<SwitchCase, bool>>& info) {
			return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) ? "WithABudget" : "");
		});

// ---------------------------------------------------------------------------
// Out of view

using OutOfViewTest = OpenGLFixture;

TEST_F(OutOfViewTest, AMovedNodeIsJudgedWhereItStands)
{
	// Its own box still lies ahead of the camera, but the node stands behind
	// it, 8000 units away: far, due, and out of view, so no picture.
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	Tracked->setPosition(core::vector3df(0.f, 0.f, -16000.f));
	Tracked->updateAbsolutePosition();
	makeManager(10000);
	EXPECT_FALSE(capturedIn(runFrame()));
	EXPECT_EQ(Manager->getImposter(), nullptr);
	EXPECT_TRUE(Tracked->isVisible());

	// Back ahead of the camera, the capture that was due comes at once.
	Tracked->setPosition(core::vector3df(0.f));
	Tracked->updateAbsolutePosition();
	Timer->setTime(10001);
	EXPECT_TRUE(capturedIn(runFrame()));
	ASSERT_NE(Manager->getImposter(), nullptr);
	EXPECT_TRUE(Manager->getImposter()->isVisible());
}

// ---------------------------------------------------------------------------
// A refit without a usable view volume

struct DegenerateCase
{
	const char* Name;
	core::aabbox3df Box; //!< the tracked node's box at the failed attempt
	core::vector3df CameraPosition;
	//! Whether the manager tries at all: not with corners behind the eye.
	bool Attempted;
};

void PrintTo(const DegenerateCase& c, std::ostream* os)
{
	*os << c.Name;
}

const DegenerateCase DegenerateCases[] = {
	// Every corner projects to one point: a quad of no size.
	{ "ZeroSizeBox", core::aabbox3df(0.f, 0.f, 0.f, 0.f, 0.f, 0.f), core::vector3df(3600.f, 0.f, -4800.f), true },
	// The camera inside the box: corners lie behind it, where no quad in
	// front of the eye can show them; the node is shown as itself, untried.
	{ "NearestCornerBehindTheCamera", core::aabbox3df(-10000.f, -10000.f, -10000.f, 10000.f, 10000.f, 10000.f),
		core::vector3df(0.f, 0.f, -6000.f), false },
	// All of the mesh on one line, seen slanted: a quad of some size, but
	// nothing in the box for a triangle to cover.
	{ "BoxOnALine", core::aabbox3df(-500.f, 0.f, 0.f, 500.f, 0.f, 0.f), core::vector3df(3600.f, 2000.f, -4800.f), true },
};

class DegenerateRefitTest : public OpenGLFixture, public ::testing::WithParamInterface<DegenerateCase>
{
};

TEST_P(DegenerateRefitTest, TakesNoPictureAndWaitsForTheInterval)
{
	const DegenerateCase& c = GetParam();
	const core::aabbox3df cubeBox = Tracked->getMesh()->getBoundingBox();
	Tracked->getMesh()->setBoundingBox(c.Box);
	placeCamera(c.CameraPosition);
	makeManager(10000);

	Image frame = runFrame();
	if (!c.Attempted)
	{
		EXPECT_EQ(Manager->getImposter(), nullptr);
		EXPECT_FALSE(capturedIn(frame));
		EXPECT_TRUE(Tracked->isVisible());
		// Nothing was tried, so nothing waits for the interval.
		Tracked->getMesh()->setBoundingBox(cubeBox);
		Timer->setTime(12000);
		EXPECT_TRUE(capturedIn(runFrame()));
		return;
	}
	ASSERT_NE(Manager->getImposter(), nullptr) << "the far frame should have tried";
	EXPECT_FALSE(capturedIn(frame)) << "no capture, so no second clear";
	EXPECT_FALSE(Manager->getImposter()->isVisible());
	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);

	// With a usable box again the next attempt comes only after the interval
	// counted from the failed one.
	Tracked->getMesh()->setBoundingBox(cubeBox);
	Timer->setTime(12000);
	frame = runFrame();
	EXPECT_FALSE(capturedIn(frame));
	EXPECT_FALSE(Manager->getImposter()->isVisible());
	EXPECT_TRUE(Tracked->isVisible());

	Timer->setTime(12001);
	frame = runFrame();
	EXPECT_TRUE(capturedIn(frame));
	EXPECT_TRUE(Manager->getImposter()->isVisible());
	EXPECT_FALSE(Tracked->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Boxes, DegenerateRefitTest, ::testing::ValuesIn(DegenerateCases),
		[](const ::testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// The capture, on real pixels

//! Counts the texels of the picture close to one colour, alpha ignored.
u32 countNear(const Image& image, video::SColor color, u32 tolerance = 40)
{
	u32 n = 0;
	for (const video::SColor& p : image.Pixels)
		n += nearColor(p, color, tolerance) ? 1 : 0;
	return n;
}

using CaptureTest = OpenGLFixture;

TEST_F(CaptureTest, PicturesTheTrackedNodeAloneAndShowsTheImposter)
{
	const video::SColor red(255, 255, 0, 0);
	const video::SColor green(255, 0, 255, 0);
	const video::SColor yellow(255, 255, 255, 0);
	// The red cube shrunk to 400 in its mesh, the node left untransformed as
	// the imposter expects; its box, larger, puts the capture's near plane
	// 800 units in front of the cube and its far plane 2400 behind, so that
	// the other two cubes lie inside the captured volume: only drawing the
	// node alone keeps them out of the picture.
	Smgr->getMeshManipulator()->scale(Tracked->getMesh(), core::vector3df(0.4f));
	Tracked->getMesh()->setBoundingBox(core::aabbox3df(-1000.f, -1000.f, -1000.f, 1000.f, 1000.f, 1000.f));
	scene::IMeshSceneNode* between = addCube(Smgr, 200.f, green, core::vector3df(150.f, 150.f, -700.f));
	scene::IMeshSceneNode* behind = addCube(Smgr, 900.f, yellow, core::vector3df(0.f, 0.f, 1500.f));
	ASSERT_TRUE(between && behind);

	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);
	Image frame = runFrame(); // 8000 from the node: far, and due at once
	Imposter* imposter = Manager->getImposter();
	ASSERT_NE(imposter, nullptr);

	// The frame of the capture: blue background, the imposter in the node's
	// place with the picture, the user's camera active again.
	EXPECT_TRUE(capturedIn(frame));
	EXPECT_TRUE(nearColor(frame.at(799, 599), CaptureBackground));
	EXPECT_TRUE(imposter->isVisible());
	EXPECT_FALSE(Tracked->isVisible());
	EXPECT_EQ(imposter->getMaterial(0).getTexture(0), Manager->getRenderTarget());
	EXPECT_EQ(Smgr->getActiveCamera(), Camera);
	// The screen centre looks through the imposter at the red cube's picture.
	EXPECT_TRUE(nearColor(frame.at(400, 300), red, 40));

	// The imposter switched the node's debug box on, and the node, never
	// drawn in the scene before this first capture, would draw the box in
	// it: the picture must hold the cube alone all the same.
	EXPECT_EQ(Tracked->isDebugDataVisible(), u32(scene::EDS_BBOX));
	const Image picture = readTexture(Manager->getRenderTarget());
	ASSERT_EQ(picture.Width, 256u);
	ASSERT_EQ(picture.Height, 256u);
	// The tracked cube, and around it nothing but the capture's clear colour
	// with alpha 0, which the imposter's material leaves out: neither the
	// cube between nor the one behind, nor the window's background.
	u32 cube = 0;
	u32 clear = 0;
	for (const video::SColor& p : picture.Pixels)
	{
		cube += p.color == red.color ? 1 : 0;
		clear += p.color == 0x000000FFu ? 1 : 0;
	}
	EXPECT_GT(cube, 1000u);
	EXPECT_GT(clear, 256u * 256u / 2);
	EXPECT_EQ(cube + clear, 256u * 256u) << "texels of another colour: "
			<< countNear(picture, green) << " green, " << countNear(picture, yellow) << " yellow, "
			<< countNear(picture, DemoClearColor, 8) << " the window's background";
	EXPECT_EQ(picture.at(128, 128).color, red.color) << "the cube in the middle of the picture";
	for (const core::vector2d<u32>& corner : { core::vector2d<u32>(0, 0), core::vector2d<u32>(255, 0),
			core::vector2d<u32>(0, 255), core::vector2d<u32>(255, 255) })
		EXPECT_EQ(picture.at(corner.X, corner.Y).color, 0x000000FFu) << corner.X << "," << corner.Y;

	// The next frames, without a capture, show the loop's clear colour, the
	// imposter still standing in for the node.
	for (u32 time : { 10500u, 11000u, 12000u })
	{
		Timer->setTime(time);
		frame = runFrame();
		EXPECT_TRUE(nearColor(frame.at(0, 0), DemoClearColor)) << time;
		EXPECT_TRUE(nearColor(frame.at(799, 599), DemoClearColor)) << time;
		EXPECT_TRUE(nearColor(frame.at(400, 300), red, 40)) << time;
		EXPECT_TRUE(imposter->isVisible());
		EXPECT_FALSE(Tracked->isVisible());
	}

	// Drawn as itself again, near, the mesh shows its white box lines.
	placeCamera(core::vector3df(0.f, 0.f, -4000.f));
	frame = runFrame();
	EXPECT_TRUE(Tracked->isVisible());
	EXPECT_GT(countNear(frame, video::SColor(255, 255, 255, 255), 8), 100u) << "the box lines";
}

// ---------------------------------------------------------------------------
// The picture's error

using PictureErrorTest = OpenGLFixture;

TEST_F(PictureErrorTest, IsZeroAfterACaptureAndWhileTurningAndCountsThePixelsOfAMove)
{
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);
	EXPECT_FALSE(Manager->hasPicture());
	EXPECT_EQ(Manager->getPictureError(), ImposterManager::NoPicture);
	ASSERT_TRUE(capturedIn(runFrame()));
	ASSERT_TRUE(Manager->hasPicture());
	EXPECT_LT(Manager->getPictureError(), 0.01f);

	// Turned, the eye where the picture was taken: the picture is exact.
	for (const core::vector3df& target : { core::vector3df(2000.f, 0.f, 0.f), core::vector3df(0.f, -1500.f, 0.f),
			core::vector3df(-1500.f, 1000.f, 2000.f) })
	{
		placeCamera(core::vector3df(0.f, 0.f, -8000.f), target);
		EXPECT_LT(Manager->getPictureError(), 0.01f) << "looking at " << target.X << ", " << target.Y;
	}

	// The node moved 100 units across the view: the box's near face, 7500
	// units out, moves that many pixels on screen, and the picture stays.
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	const f32 pixelsPerUnit = 300.f / std::tan(0.5f * Camera->getFOV()) / 7500.f;
	Tracked->setPosition(core::vector3df(100.f, 0.f, 0.f));
	Tracked->updateAbsolutePosition();
	EXPECT_NEAR(Manager->getPictureError(), 100.f * pixelsPerUnit, 0.05f);
	Tracked->setPosition(core::vector3df(0.f));
	Tracked->updateAbsolutePosition();
	EXPECT_LT(Manager->getPictureError(), 0.01f);

	// The eye moved: sideways, the parallax between the box's near and far
	// faces, which grows with the move; towards the node, its size on screen.
	f32 last = 0.f;
	for (f32 sideways : { 50.f, 100.f, 200.f })
	{
		placeCamera(core::vector3df(sideways, 0.f, -8000.f), core::vector3df(sideways, 0.f, 0.f));
		const f32 error = Manager->getPictureError();
		EXPECT_GT(error, last) << sideways;
		EXPECT_LT(error, sideways * pixelsPerUnit) << "less than the move of a point on the near face";
		last = error;
	}
	// An eighth nearer the cube's centre: its 55 pixels on screen grow by a
	// seventh, and half of that is the error; the near face's corners lie on
	// the quad, and the far face's move by less than a pixel.
	placeCamera(core::vector3df(0.f, 0.f, -7000.f));
	EXPECT_NEAR(Manager->getPictureError(), 0.5f * 1000.f * pixelsPerUnit * (8000.f / 7000.f - 1.f), 0.05f);

	// Retaken from there, right again.
	Timer->setTime(20000);
	ASSERT_TRUE(capturedIn(runFrame()));
	EXPECT_LT(Manager->getPictureError(), 0.01f);
}

TEST_F(CaptureTest, ThroughAViewportClearsThatViewportAloneAndGivesItBack)
{
	const core::rect<s32> left(0, 0, 400, 600);
	Camera->setAspectRatio(400.f / 600.f);
	placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	makeManager(10000);

	// The right half drawn first, as another view of a split screen would be.
	Driver->beginScene(true, true, DemoClearColor);
	const video::SColor marker(255, 255, 0, 255);
	Driver->draw2DRectangle(marker, core::rect<s32>(500, 100, 700, 500));
	Driver->setViewPort(left);
	Manager->update();
	EXPECT_EQ(Driver->getViewPort(), left);
	Smgr->drawAll();
	const Image frame = readBackBuffer(Driver);
	Driver->endScene();

	ASSERT_TRUE(Manager->getImposter() && Manager->getImposter()->isVisible());
	EXPECT_TRUE(nearColor(frame.at(10, 10), CaptureBackground)) << "the capture's clear, in the viewport";
	EXPECT_TRUE(nearColor(frame.at(600, 300), marker)) << "the other view is kept";
	EXPECT_TRUE(nearColor(frame.at(790, 10), DemoClearColor));
	EXPECT_TRUE(nearColor(frame.at(200, 300), video::SColor(255, 255, 0, 0), 40)) << "the cube's picture, centred in the viewport";
	EXPECT_TRUE(nearColor(frame.at(400, 300), DemoClearColor)) << "not in the window's centre";
}

// ---------------------------------------------------------------------------
// Scenes a user builds: never a wrong picture

//! What the user's scene does after the manager's first picture.
enum class SceneChange
{
	OtherCamera, //!< another far camera becomes the active one, 500 ms later
	Orthographic, //!< the camera gets an orthographic projection
	BesideABuiltInOffset, //!< the mesh's vertices lie 20000 units from its node, the camera beside them
	None, //!< the scene as it was: a node with a child, an annex beside it
	LeftHalf, //!< the scene drawn in the left half of the window, through the driver's viewport
	ManagerDeleted //!< the manager deleted while far, then the camera comes near
};

struct UserSceneCase
{
	const char* Name;
	SceneChange Change;
};

const UserSceneCase UserSceneCases[] = {
	{ "TheActiveCameraSwitched", SceneChange::OtherCamera },
	{ "AnOrthographicCamera", SceneChange::Orthographic },
	{ "TheCameraBesideAWorldSpaceMesh", SceneChange::BesideABuiltInOffset },
	{ "ABuildingWithAnAnnexAsItsChild", SceneChange::None },
	{ "ASplitScreensLeftHalf", SceneChange::LeftHalf },
	{ "TheManagerDeletedWhileFar", SceneChange::ManagerDeleted },
};

//! What the manager of a user's scene shares: nothing, a budget of its own, or an atlas.
enum class Sharing
{
	Nothing,
	ABudget,
	AnAtlas
};

//! Each scene with a lone manager, with a budget of its own and with an atlas of its own.
class UserSceneTest : public OpenGLFixture,
					  public ::testing::WithParamInterface<std::tuple<UserSceneCase, Sharing>>
{
protected:
	void TearDown() override
	{
		// The manager before its atlas, the atlas before the device.
		delete Manager;
		Manager = nullptr;
		delete Atlas;
		OpenGLFixture::TearDown();
	}

	//! The frame as the manager left it, and the same view with the node drawn as itself.
	f32 iouAgainstMesh(const Image& shown)
	{
		Imposter* imposter = Manager ? Manager->getImposter() : nullptr;
		const bool imposterShown = imposter && imposter->isVisible();
		if (imposter)
			imposter->setVisible(false);
		Tracked->setVisible(true);
		const u32 debugData = Tracked->isDebugDataVisible();
		Tracked->setDebugDataVisible(scene::EDS_OFF);
		Driver->beginScene(true, true, DemoClearColor);
		if (ViewPort.getArea() > 0)
			Driver->setViewPort(ViewPort);
		Smgr->drawAll();
		const Image mesh = readBackBuffer(Driver);
		Driver->endScene();
		Tracked->setDebugDataVisible(debugData);
		if (imposter)
			imposter->setVisible(imposterShown);
		Tracked->setVisible(!imposterShown);
		return intersectionOverUnion(silhouetteMask(shown, DemoClearColor, 24),
				silhouetteMask(mesh, DemoClearColor, 24));
	}

	CaptureBudget OwnBudget;
	ImposterAtlas* Atlas = nullptr;
};

TEST_P(UserSceneTest, ShowsAPictureFromThisCameraOrTheNodeItself)
{
	const UserSceneCase& c = std::get<0>(GetParam());
	if (c.Change == SceneChange::BesideABuiltInOffset)
	{
		// A world-space export: the vertices moved, the node left at the origin.
		core::matrix4 offset;
		offset.setTranslation(core::vector3df(20000.f, 0.f, 0.f));
		Smgr->getMeshManipulator()->transform(Tracked->getMesh(), offset);
		static_cast<scene::SMesh*>(Tracked->getMesh())->recalculateBoundingBox();
		Camera->setFarValue(50000.f);
		placeCamera(core::vector3df(20000.f, 300.f, -9000.f), core::vector3df(20000.f, 0.f, 0.f));
	}
	else
		placeCamera(core::vector3df(0.f, 0.f, -8000.f));
	if (c.Change == SceneChange::LeftHalf)
	{
		ViewPort = core::rect<s32>(0, 0, 400, 600);
		Camera->setAspectRatio(400.f / 600.f);
		placeCamera(core::vector3df(1200.f, 800.f, -8000.f));
	}
	if (c.Change == SceneChange::None)
	{
		// Beside the building and lower, turned, in the tracked node's own coordinates.
		scene::IMeshSceneNode* annex = addCube(Smgr, 600.f, video::SColor(255, 0, 200, 0), core::vector3df(0.f));
		Tracked->addChild(annex);
		annex->setPosition(core::vector3df(900.f, -200.f, 300.f));
		annex->setRotation(core::vector3df(0.f, 30.f, 0.f));
		Tracked->updateAbsolutePosition();
		annex->updateAbsolutePosition();
		placeCamera(core::vector3df(1500.f, 1000.f, -8000.f));
	}
	const Sharing sharing = std::get<1>(GetParam());
	if (sharing == Sharing::AnAtlas)
		Atlas = new ImposterAtlas(Device);
	makeManager(10000, sharing == Sharing::AnAtlas ? Atlas : sharing == Sharing::ABudget ? &OwnBudget : nullptr);
	// The frames are judged by their silhouettes on the loop's background.
	Manager->setCaptureClearColor(DemoClearColor);
	runFrame();
	ASSERT_TRUE(Manager->getImposter() && Manager->getImposter()->isVisible());

	scene::ICameraSceneNode* other = nullptr;
	switch (c.Change)
	{
	case SceneChange::OtherCamera:
		other = Smgr->addCameraSceneNode(0, core::vector3df(6000.f, 2000.f, -6000.f), core::vector3df(0.f));
		other->setFarValue(20000.f);
		Smgr->setActiveCamera(other);
		refreshCamera(other);
		break;
	case SceneChange::Orthographic:
	{
		core::matrix4 ortho;
		ortho.buildProjectionMatrixOrthoLH(8000.f, 6000.f, 1.f, 20000.f);
		Camera->setProjectionMatrix(ortho, true);
		refreshCamera(Camera);
		break;
	}
	case SceneChange::None:
	case SceneChange::LeftHalf:
		break;
	case SceneChange::ManagerDeleted:
		delete Manager;
		Manager = nullptr;
		placeCamera(core::vector3df(0.f, 0.f, -3000.f));
		break;
	case SceneChange::BesideABuiltInOffset:
		// Beside the building, its nearer half behind the eye: the node's origin is still far.
		placeCamera(core::vector3df(20700.f, 300.f, 0.f), core::vector3df(20700.f, 300.f, 1000.f));
		ASSERT_GT(Tracked->getAbsolutePosition().getDistanceFrom(Camera->getAbsolutePosition()),
				ImposterManager::FarDistance);
		break;
	}

	// Every frame from the change on, 500 ms apart, is the mesh's own view.
	for (u32 frame = 0; frame < 4; ++frame)
	{
		SCOPED_TRACE(testing::Message() << "frame " << frame);
		Timer->setTime(10500 + 500 * frame);
		const Image shown = runFrame();
		EXPECT_GE(iouAgainstMesh(shown), 0.95f);
	}
	if (c.Change == SceneChange::None || c.Change == SceneChange::LeftHalf)
	{
		EXPECT_FALSE(Tracked->isVisible()) << "a picture stands in for it";
	}
	else if (c.Change != SceneChange::OtherCamera)
	{
		EXPECT_TRUE(Tracked->isVisible()) << "no picture shows it: the node itself";
	}
}

INSTANTIATE_TEST_SUITE_P(Scenes, UserSceneTest,
		::testing::Combine(::testing::ValuesIn(UserSceneCases),
				::testing::Values(Sharing::Nothing, Sharing::ABudget, Sharing::AnAtlas)),
		[](const ::testing::TestParamInfo<std::tuple<UserSceneCase, Sharing>>& info) {
			const Sharing sharing = std::get<1>(info.param);
			return std::string(std::get<0>(info.param).Name)
					+ (sharing == Sharing::ABudget ? "WithABudget" : sharing == Sharing::AnAtlas ? "WithAnAtlas" : "");
		});

} // end anonymous namespace
