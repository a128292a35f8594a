#include "TestDevice.h"

#include "DemoScene.h"

using namespace irr;

IrrlichtDevice* createTestDevice(video::E_DRIVER_TYPE driverType)
{
	SIrrlichtCreationParameters params;
	params.DriverType = driverType;
	params.WindowSize = DemoWindowSize;
	params.Bits = 32;
	params.LoggingLevel = ELL_ERROR;
	return createDeviceEx(params);
}

void refreshCamera(scene::ICameraSceneNode* camera)
{
	camera->updateAbsolutePosition();
	camera->render();
}
