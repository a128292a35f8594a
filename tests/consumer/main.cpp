// A user's program on the imposter library: a manager tracking a cube, on the
// null driver, which has no render targets, so the cube stays shown far away.

#include <cstdio>

#include <irrlicht.h>

#include <imposter/Imposter.h>
#include <imposter/ImposterManager.h>

using namespace irr;

int main()
{
	IrrlichtDevice* device = createDevice(video::EDT_NULL, core::dimension2d<u32>(640, 480));
	if (!device)
	{
		std::fprintf(stderr, "consumer: cannot create the null device\n");
		return 1;
	}
	scene::ISceneManager* smgr = device->getSceneManager();
	scene::IMeshSceneNode* cube = smgr->addCubeSceneNode(100.f);
	scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(0, core::vector3df(0, 0, -8000));

	int status = 0;
	{
		ImposterManager manager(device);
		manager.addNode(cube);
		for (int frame = 0; frame < 3; ++frame)
		{
			device->getVideoDriver()->beginScene();
			manager.update();
			smgr->drawAll();
			device->getVideoDriver()->endScene();
		}
		const Imposter* imposter = manager.getImposter();
		if (manager.getRenderTarget() || imposter || !cube->isVisible() || smgr->getActiveCamera() != camera)
		{
			std::fprintf(stderr, "consumer: without render targets the cube should stay shown\n");
			status = 1;
		}
	}
	device->drop();
	if (status == 0)
		std::printf("consumer: the manager kept the cube shown at 8000 units\n");
	return status;
}
