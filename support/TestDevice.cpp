#include "TestDevice.h"

#include <link.h>

#include "DemoScene.h"
#include "DriverModule.h"

using namespace irr;

namespace
{

//! Marks Mesa's driver module, once loaded, to stay loaded until the process ends.
void keepDriverLoaded()
{
	// dlopen must not run inside dl_iterate_phdr, which holds the loader's lock.
	const char* driver = nullptr;
	dl_iterate_phdr([](dl_phdr_info* info, size_t, void* found) {
		if (isDriverModule(info->dlpi_name))
			*static_cast<const char**>(found) = info->dlpi_name;
		return 0;
	}, &driver);
	if (driver)
		keepDriverModuleLoaded(driver);
}

} // end anonymous namespace

IrrlichtDevice* createTestDevice(video::E_DRIVER_TYPE driverType)
{
	return createTestDevice(driverType, DemoWindowSize);
}

IrrlichtDevice* createTestDevice(video::E_DRIVER_TYPE driverType, const core::dimension2du& windowSize)
{
	SIrrlichtCreationParameters params;
	params.DriverType = driverType;
	params.WindowSize = windowSize;
	params.Bits = 32;
	params.LoggingLevel = ELL_ERROR;
	IrrlichtDevice* device = createDeviceEx(params);
	if (device && driverType == video::EDT_OPENGL)
		keepDriverLoaded();
	return device;
}

void refreshCamera(scene::ICameraSceneNode* camera)
{
	camera->updateAbsolutePosition();
	camera->render();
}
