// What a capture asks of the OpenGL driver: on Mesa's llvmpipe a wait for its
// drawing and fences to confirm the scene slots it reclaims, on any other
// renderer nothing beyond its own drawing. CTest runs this program twice: on
// the display's own renderer (llvmpipe here) and with GALLIUM_DRIVER=softpipe,
// Mesa's other software rasteriser, a real driver that is not llvmpipe.
//
// The program defines the OpenGL calls it counts itself, so that the library
// linked into it, and the engine, reach them here first; each passes the call
// on to the OpenGL library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <imposter/CaptureBudget.h>
#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "DemoScene.h"
#include "NextDefinition.h"
#include "Readback.h"
#include "TestDevice.h"

using namespace irr;

namespace
{

//! OpenGL calls made by this process so far.
struct GLCalls
{
	u32 Finish = 0;
	u32 FenceSync = 0;
	u32 GetString = 0;
};

GLCalls Calls;

} // end anonymous namespace

extern "C" void glFinish(void)
{
	static const auto next = nextDefinition<void (*)(void)>("glFinish");
	++Calls.Finish;
	next();
}

extern "C" GLsync glFenceSync(GLenum condition, GLbitfield flags)
{
	static const auto next = nextDefinition<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
	++Calls.FenceSync;
	return next(condition, flags);
}

extern "C" const GLubyte* glGetString(GLenum name)
{
	static const auto next = nextDefinition<const GLubyte* (*)(GLenum)>("glGetString");
	++Calls.GetString;
	return next(name);
}

namespace
{

const video::SColor CaptureBackground(255, 0, 0, 255);
const video::SColor CubeColor(255, 255, 0, 0);

//! The demo's frame loop on a red cube tracked at the origin, the camera far.
class CaptureDriverTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(1000);
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(core::vector3df(1000.f));
		Smgr->getMeshManipulator()->setVertexColors(mesh, CubeColor);
		Tracked = Smgr->addMeshSceneNode(mesh);
		mesh->drop();
		Tracked->setMaterialFlag(video::EMF_LIGHTING, false);
		scene::ICameraSceneNode* camera = Smgr->addCameraSceneNode(0,
				core::vector3df(0.f, 0.f, -8000.f), core::vector3df(0.f));
		camera->setFarValue(20000.f);
		refreshCamera(camera);
		Manager = new ImposterManager(Device);
		Manager->addNode(Tracked);
		Renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
	}

	void TearDown() override
	{
		delete Manager;
		if (Device)
			Device->drop();
	}

	//! One frame of the demo's loop; the calls its update made, and what it showed.
	GLCalls runFrame(Image& frame)
	{
		Driver->beginScene(true, true, DemoClearColor);
		const GLCalls before = Calls;
		Manager->update();
		const GLCalls after = Calls;
		Smgr->drawAll();
		frame = readBackBuffer(Driver);
		Driver->endScene();
		return { after.Finish - before.Finish, after.FenceSync - before.FenceSync,
			after.GetString - before.GetString };
	}

	bool onLlvmpipe() const { return Renderer.find("llvmpipe") != std::string::npos; }

	IrrlichtDevice* Device = nullptr;
	video::IVideoDriver* Driver = nullptr;
	scene::ISceneManager* Smgr = nullptr;
	ITimer* Timer = nullptr;
	scene::IMeshSceneNode* Tracked = nullptr;
	ImposterManager* Manager = nullptr;
	std::string Renderer;
};

TEST_F(CaptureDriverTest, WaitsForTheDriverOnLlvmpipeAlone)
{
	// Mesa takes its software rasteriser from GALLIUM_DRIVER: the run started
	// for softpipe must draw with it, or it would test llvmpipe's path twice.
	if (const char* asked = std::getenv("GALLIUM_DRIVER"))
	{
		ASSERT_NE(Renderer.find(asked), std::string::npos) << Renderer;
	}

	const u32 captures = 3;
	u32 retries = 0;
	for (u32 capture = 0; capture < captures; ++capture)
	{
		SCOPED_TRACE(capture);
		Timer->setTime(1000 + capture * (ImposterManager::RefreshInterval + 1));
		Image frame;
		const GLCalls calls = runFrame(frame);
		ASSERT_TRUE(nearColor(frame.at(0, 0), CaptureBackground)) << "no capture";
		ASSERT_NE(Manager->getImposter(), nullptr);
		EXPECT_TRUE(Manager->getImposter()->isVisible());
		EXPECT_TRUE(nearColor(frame.at(400, 300), CubeColor)) << "the imposter shows no picture";
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
		EXPECT_EQ(calls.GetString, 0u) << "the renderer is read once, when the manager is made";
		if (onLlvmpipe())
		{
			// One wait before the switch back, one more for each retry.
			const u32 newRetries = Manager->getSceneReleaseRetries() - retries;
			retries = Manager->getSceneReleaseRetries();
			EXPECT_EQ(calls.Finish, 1 + newRetries);
			EXPECT_EQ(calls.FenceSync, 1 + newRetries);
		}
		else
		{
			EXPECT_EQ(calls.Finish, 0u);
			EXPECT_EQ(calls.FenceSync, 0u);
		}

		// Between captures a far frame asks nothing of the driver at all.
		const GLCalls between = runFrame(frame);
		EXPECT_TRUE(nearColor(frame.at(0, 0), DemoClearColor));
		EXPECT_TRUE(nearColor(frame.at(400, 300), CubeColor));
		EXPECT_EQ(between.Finish, 0u);
		EXPECT_EQ(between.FenceSync, 0u);
	}
	if (!onLlvmpipe())
	{
		EXPECT_EQ(Manager->getSceneReleaseRetries(), 0u);
		EXPECT_EQ(Manager->getSceneReleaseGiveUps(), 0u);
	}
}

TEST_F(CaptureDriverTest, ABatchOfPicturesWaitsOnceAndOnceMoreEveryFourOnLlvmpipeAlone)
{
	// Nine cubes in a square, each with a manager sharing one budget; the
	// fixture's lone manager is left alone, and its cube hidden.
	Tracked->setVisible(false);
	CaptureBudget budget;
	std::vector<ImposterManager*> managers;
	for (u32 i = 0; i < 9; ++i)
	{
		scene::IMesh* mesh = Smgr->getGeometryCreator()->createCubeMesh(core::vector3df(600.f));
		Smgr->getMeshManipulator()->setVertexColors(mesh, CubeColor);
		scene::IMeshSceneNode* node = Smgr->addMeshSceneNode(mesh, 0, -1,
				core::vector3df((f32(i % 3) - 1.f) * 1500.f, (f32(i / 3) - 1.f) * 1500.f, 0.f));
		mesh->drop();
		node->setMaterialFlag(video::EMF_LIGHTING, false);
		node->updateAbsolutePosition();
		managers.push_back(new ImposterManager(Device, &budget));
		managers.back()->addNode(node);
	}

	Driver->beginScene(true, true, DemoClearColor);
	budget.beginFrame();
	for (ImposterManager* manager : managers)
		manager->update();
	const GLCalls before = Calls;
	budget.captureQueued();
	const GLCalls after = Calls;
	Smgr->drawAll();
	const Image frame = readBackBuffer(Driver);
	Driver->endScene();

	EXPECT_EQ(budget.getCapturesThisFrame(), 9u);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	u32 retries = 0;
	for (u32 i = 0; i < 9; ++i)
	{
		EXPECT_TRUE(managers[i]->getImposter() && managers[i]->getImposter()->isVisible()) << "cube " << i;
		retries += managers[i]->getSceneReleaseRetries();
	}
	// Every cube's picture on screen, at its own place: 1500 units 8000 away
	// are 77 pixels with the camera's 72-degree view, 300 pixels a half-height.
	for (u32 i = 0; i < 9; ++i)
	{
		const u32 x = u32(400 + (s32(i % 3) - 1) * 77);
		const u32 y = u32(300 - (s32(i / 3) - 1) * 77);
		EXPECT_TRUE(nearColor(frame.at(x, y), CubeColor)) << "cube " << i;
	}
	if (onLlvmpipe())
	{
		// Before the fifth and the ninth picture, before the return to the
		// window and after it, and once more for each retry.
		EXPECT_EQ(after.Finish - before.Finish, 4 + retries);
		EXPECT_EQ(after.FenceSync - before.FenceSync, 1 + retries);
	}
	else
	{
		EXPECT_EQ(after.Finish - before.Finish, 0u);
		EXPECT_EQ(after.FenceSync - before.FenceSync, 0u);
	}
	for (ImposterManager* manager : managers)
		delete manager;
}

} // end anonymous namespace
