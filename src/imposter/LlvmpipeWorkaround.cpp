#include "LlvmpipeWorkaround.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

using namespace irr;

namespace
{

//! Whether the current OpenGL context's renderer is Mesa's llvmpipe.
bool rendererIsLlvmpipe()
{
	const GLubyte* renderer = glGetString(GL_RENDERER);
	return renderer && std::strstr(reinterpret_cast<const char*>(renderer), "llvmpipe");
}

//! Whether the current OpenGL context has fences: OpenGL 3.2, or ARB_sync.
bool contextHasFences()
{
	int major = 0;
	int minor = 0;
	const GLubyte* version = glGetString(GL_VERSION);
	if (version && std::sscanf(reinterpret_cast<const char*>(version), "%d.%d", &major, &minor) == 2
			&& (major > 3 || (major == 3 && minor >= 2)))
		return true;
	// The engine makes a compatibility context, which lists its extensions in one string.
	const GLubyte* extensions = glGetString(GL_EXTENSIONS);
	if (!extensions)
		return false;
	const char* const name = "GL_ARB_sync";
	const size_t length = std::strlen(name);
	for (const char* at = reinterpret_cast<const char*>(extensions); (at = std::strstr(at, name));
			at += length)
		if (at[length] == ' ' || at[length] == '\0')
			return true;
	return false;
}

} // end anonymous namespace

LlvmpipeWorkaround::LlvmpipeWorkaround(video::IVideoDriver* driver)
	: Active(driver->getDriverType() == video::EDT_OPENGL && rendererIsLlvmpipe()),
	  FencesSupported(Active && contextHasFences()), Retries(0), GiveUps(0)
{
}

void LlvmpipeWorkaround::finishQueuedWork() const
{
	if (Active)
		glFinish();
}

void LlvmpipeWorkaround::clear(const core::rect<s32>* area, u32 targetHeight)
{
	// OpenGL counts rows from the bottom of the target.
	if (area)
	{
		glEnable(GL_SCISSOR_TEST);
		glScissor(area->UpperLeftCorner.X, s32(targetHeight) - area->LowerRightCorner.Y,
				area->getWidth(), area->getHeight());
	}
	GLboolean depthWrites = GL_TRUE;
	glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
	glDepthMask(GL_TRUE);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	glDepthMask(depthWrites);
	if (area)
		glDisable(GL_SCISSOR_TEST);
}

void LlvmpipeWorkaround::clear(video::SColor color, const core::rect<s32>* area, u32 targetHeight)
{
	const video::SColorf colour(color);
	glClearColor(colour.r, colour.g, colour.b, colour.a);
	glClearDepth(1.0);
	clear(area, targetHeight);
}

void LlvmpipeWorkaround::releaseScenes(const core::rect<s32>* area, u32 windowHeight)
{
	if (!Active)
		return;
	const u32 attempts = 3;
	for (u32 attempt = 0; attempt < attempts; ++attempt)
	{
		// A retry repeats the window's clear, with the clear colour it left.
		if (attempt > 0)
		{
			++Retries;
			glFinish();
			clear(area, windowHeight);
		}
		// The fence, or without fences a flush, puts the full clear into slot 0.
		const GLsync fullClear = FencesSupported ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : 0;
		if (!fullClear)
			glFlush();
		glEnable(GL_SCISSOR_TEST);
		glScissor(0, 0, 1, 1);
		for (u32 slot = 1; slot < ReclaimedSlots; ++slot)
		{
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
			glFlush();
		}
		glDisable(GL_SCISSOR_TEST);
		// Nothing to confirm the slots with: the clears are queued once.
		if (!fullClear)
			return;
		// Scenes are rasterised in order: while the full clear runs, each
		// one-pixel clear waited behind it and took the next slot.
		const bool stillRunning = glClientWaitSync(fullClear, 0, 0) == GL_TIMEOUT_EXPIRED;
		glDeleteSync(fullClear);
		if (stillRunning)
			return;
	}
	++GiveUps;
}
