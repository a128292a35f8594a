#pragma once

#include <irrlicht.h>

//! An engine device of the demo's window size, for a test or a measurement.
/** OpenGL needs a display (Xvfb in CI); the null driver gives pure geometry
without one. Logs errors only. Returns null when the device cannot be made;
the caller drops it.

An OpenGL device keeps Mesa's driver module loaded until the process ends
(see DriverModule.h), so that a leak check at exit sees the caller's leaks
only. */
irr::IrrlichtDevice* createTestDevice(irr::video::E_DRIVER_TYPE driverType);

//! The same, with a window of another size.
irr::IrrlichtDevice* createTestDevice(irr::video::E_DRIVER_TYPE driverType,
		const irr::core::dimension2du& windowSize);


//! Makes the active camera's matrices current, as its next render would.
/** A camera rebuilds its view matrix only when it renders; projections made
before that use the matrix of wherever the camera was last drawn from. */
void refreshCamera(irr::scene::ICameraSceneNode* camera);
