#pragma once

#include <gtest/gtest.h>

#include <irrlicht.h>

#include "TestDevice.h"

//! A test on an OpenGL device of the demo's window size, its timer stopped at 10000 ms.
/** Skips nothing: without a display the test fails, saying why. The device
is dropped after the derived fixture's own TearDown. */
class OpenGLDeviceTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Device = createTestDevice(irr::video::EDT_OPENGL);
		ASSERT_NE(Device, nullptr) << "no OpenGL window; is a display (Xvfb) running?";
		Driver = Device->getVideoDriver();
		Smgr = Device->getSceneManager();
		Timer = Device->getTimer();
		Timer->stop();
		Timer->setTime(10000);
	}

	void TearDown() override
	{
		if (Device)
			Device->drop();
		Device = nullptr;
	}

	irr::IrrlichtDevice* Device = nullptr;
	irr::video::IVideoDriver* Driver = nullptr;
	irr::scene::ISceneManager* Smgr = nullptr;
	irr::ITimer* Timer = nullptr;
};

//! Keeps one OpenGL device open for a test program's whole run, besides the tests' own.
/** An X server resets when its last client leaves: without a client that
stays, a test's device opened while Xvfb resets, after the previous test
dropped its own, would find no display (seen in about one run in three).
A program registers one with ::testing::AddGlobalTestEnvironment. */
class KeepDisplay : public ::testing::Environment
{
public:
	void SetUp() override { Device = createTestDevice(irr::video::EDT_OPENGL); }
	void TearDown() override
	{
		if (Device)
			Device->drop();
		Device = nullptr;
	}

private:
	irr::IrrlichtDevice* Device = nullptr;
};
