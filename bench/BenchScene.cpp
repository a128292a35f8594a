#include "BenchScene.h"

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

#include "TestDevice.h"

#include <GL/gl.h>

#include <chrono>

using namespace irr;

const char* frameModeName(BenchFrameMode mode)
{
	static const char* const names[] = { "mesh", "imposter", "absent", "capture", "copy" };
	return mode < BFM_COUNT ? names[mode] : "?";
}

BenchScene::BenchScene()
	: ClearColor(DemoClearColor), Device(0), Driver(0), SceneManager(0), Timer(0), Manager(0),
	  Now(0), PictureCopy(0), CaptureNext(false), CaptureFrames(0), MissedCaptures(0)
{
}

BenchScene::~BenchScene()
{
	delete Manager;
	if (Device)
	{
		Device->closeDevice();
		Device->run();
		Device->drop();
	}
}

const char* BenchScene::open(const io::path& meshDir)
{
	Device = createTestDevice(video::EDT_OPENGL);
	if (!Device)
		return "cannot open an 800x600 OpenGL window";
	Driver = Device->getVideoDriver();
	SceneManager = Device->getSceneManager();
	Timer = Device->getTimer();
	if (!Driver->queryFeature(video::EVDF_RENDER_TO_TARGET))
		return "the OpenGL driver cannot render into textures";

	// The demo scene loads its mesh relative to the working directory.
	io::IFileSystem* files = Device->getFileSystem();
	const io::path previous = files->getWorkingDirectory();
	if (!files->changeWorkingDirectoryTo(meshDir))
	{
		OpenError = "no mesh directory " + std::string(meshDir.c_str());
		return OpenError.c_str();
	}
	std::string problem;
	const bool built = createDemoScene(Device, Scene, &problem);
	files->changeWorkingDirectoryTo(previous);
	if (!built)
	{
		OpenError = std::string(meshDir.c_str()) + ": " + problem;
		return OpenError.c_str();
	}
	Scene.OtherNode->setVisible(false);

	// Stopped before the manager reads it, so that the first far frame's
	// capture and every later one happen only when the benchmark sets the time.
	Timer->stop();
	Now = Timer->getTime();
	Manager = new ImposterManager(Device);
	Manager->addNode(Scene.TrackedNode);
	return 0;
}

void BenchScene::placeCamera(const core::vector3df& eye, const core::vector3df& target)
{
	Scene.Camera->setPosition(eye);
	Scene.Camera->setTarget(target);
	refreshCamera(Scene.Camera);
}

void BenchScene::prepare(BenchFrameMode mode)
{
	Imposter* imposter = Manager->getImposter();
	if (imposter)
		imposter->setMaterialTexture(0, Manager->getRenderTarget());
	CaptureNext = mode == BFM_CAPTURE;
	switch (mode)
	{
	case BFM_MESH:
		if (imposter)
			imposter->setVisible(false);
		Scene.TrackedNode->setVisible(true);
		break;
	case BFM_IMPOSTER:
		if (imposter)
			imposter->setVisible(true);
		Scene.TrackedNode->setVisible(false);
		break;
	case BFM_ABSENT:
		if (imposter)
			imposter->setVisible(false);
		Scene.TrackedNode->setVisible(false);
		break;
	case BFM_CAPTURE:
		// The manager captures once more than the interval has passed.
		Now += ImposterManager::RefreshInterval + 1;
		Timer->setTime(Now);
		break;
	case BFM_COPY:
		if (!imposter)
			break;
		if (!PictureCopy)
			PictureCopy = copyPicture();
		imposter->setMaterialTexture(0, PictureCopy);
		imposter->setVisible(true);
		Scene.TrackedNode->setVisible(false);
		break;
	default:
		break;
	}
}

void BenchScene::drawFrame()
{
	// A capture leaves the imposter shown and the node hidden, whatever they
	// were; from the mesh shown, as the manager switches from it, nothing
	// else is drawn: the capture comes before the frame's drawing.
	const bool capture = CaptureNext;
	CaptureNext = false;
	Imposter* imposter = Manager->getImposter();
	if (capture && imposter)
	{
		imposter->setVisible(false);
		Scene.TrackedNode->setVisible(true);
	}
	Driver->beginScene(true, true, ClearColor);
	Manager->update();
	SceneManager->drawAll();
	Driver->endScene();
	if (!capture)
		return;
	imposter = Manager->getImposter();
	++CaptureFrames;
	if (!imposter || !imposter->isVisible() || Scene.TrackedNode->isVisible())
		++MissedCaptures;
}

double BenchScene::timedFrame()
{
	// llvmpipe, like any OpenGL driver, queues the work and rasterises it on
	// threads of its own: a call returns once its commands are recorded. Without
	// glFinish the clock would stop before the pixels exist, and the work left
	// over would be billed to whatever frame or read-back waits for it next.
	// The first one keeps untimed work (reading back, window events) out of
	// this frame; the second keeps this frame's work inside it.
	glFinish();
	const auto start = std::chrono::steady_clock::now();
	drawFrame();
	glFinish();
	const auto stop = std::chrono::steady_clock::now();
	Device->run();
	return std::chrono::duration<double, std::milli>(stop - start).count();
}

void BenchScene::startPipeline()
{
	glFinish();
	LastSwap = std::chrono::steady_clock::now();
}

double BenchScene::pipelinedFrame()
{
	// The demo's loop: the device's events, then the frame, nothing between.
	Device->run();
	drawFrame();
	const auto swap = std::chrono::steady_clock::now();
	const double ms = std::chrono::duration<double, std::milli>(swap - LastSwap).count();
	LastSwap = swap;
	return ms;
}

void BenchScene::queueRectangles(u32 rectangles)
{
	for (u32 i = 0; i < rectangles; ++i)
		Driver->draw2DRectangle(video::SColor(100, 200, 100, i % 256),
				core::rect<s32>(core::position2d<s32>(0, 0), Driver->getScreenSize()));
}

double BenchScene::timedDrawAfterQueuedWork(u32 rectangles)
{
	glFinish();
	Driver->beginScene(true, true, ClearColor);
	queueRectangles(rectangles);
	const auto start = std::chrono::steady_clock::now();
	SceneManager->drawAll();
	const auto stop = std::chrono::steady_clock::now();
	Driver->endScene();
	glFinish();
	Device->run();
	return std::chrono::duration<double, std::milli>(stop - start).count();
}

double BenchScene::timedQueuedWork(u32 rectangles)
{
	glFinish();
	// The window's clear too: the imposter's draw would wait for all of it.
	const auto start = std::chrono::steady_clock::now();
	Driver->beginScene(true, true, ClearColor);
	queueRectangles(rectangles);
	glFinish();
	const auto stop = std::chrono::steady_clock::now();
	Driver->endScene();
	Device->run();
	return std::chrono::duration<double, std::milli>(stop - start).count();
}

Image BenchScene::imageFrame()
{
	CaptureNext = false;
	Driver->beginScene(true, true, ClearColor);
	Manager->update();
	SceneManager->drawAll();
	Image image = readBackBuffer(Driver);
	Driver->endScene();
	Device->run();
	return image;
}

video::ITexture* BenchScene::copyPicture()
{
	// Rows from the top, as an ordinary texture expects them; no mipmaps,
	// as the render target has none, so that both sample alike.
	video::IImage* image = createImage(Driver, readTexture(Manager->getRenderTarget()));
	const bool mipMaps = Driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
	Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
	video::ITexture* texture = Driver->addTexture("ImposterPictureCopy", image);
	Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, mipMaps);
	image->drop();
	return texture;
}

u32 BenchScene::getTriangleCount() const
{
	scene::IMesh* mesh = Scene.TrackedNode->getMesh();
	u32 indices = 0;
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
		indices += mesh->getMeshBuffer(i)->getIndexCount();
	return indices / 3;
}
