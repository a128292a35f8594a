#pragma once

#include <irrlicht.h>

//! Keeps a picture drawn on Mesa's llvmpipe from making later frames wait for it.
/** llvmpipe flushes and waits for all queued work before any draw that
samples a texture one of its scene slots still lists as a colour buffer. A
slot lets go only when it is reused, lowest idle one first, and ordinary
frames, which start with all work done, reuse only slot 0; a picture lands in
other slots, and a heavy one fills several (two, at up to 2.6 million
triangles). So on llvmpipe the capture waits for its own drawing before the
switch back to the window (finishQueuedWork): the window's clear then takes
slot 0, and three one-pixel clears, queued behind it while it still runs,
take slots 1 to 3 (releaseScenes). Other drivers keep their frames in flight
and never see it: there a wait would only drain their pipeline, and every
call here does nothing. */
class LlvmpipeWorkaround
{
public:
	//! The scene slots releaseScenes takes back: the window's clear's and three more.
	static constexpr irr::u32 ReclaimedSlots = 4;

	//! Active when the driver is OpenGL and its renderer Mesa's llvmpipe.
	/** Reads the renderer string of the current context, which the engine's
	OpenGL driver made current when it was created. */
	explicit LlvmpipeWorkaround(irr::video::IVideoDriver* driver);

	//! Whether this is llvmpipe, where the calls below do something.
	bool isActive() const { return Active; }

	//! On llvmpipe, waits for all queued work, so that every scene slot is idle.
	void finishQueuedWork() const;

	//! On llvmpipe, has every scene slot a picture may have used taken by the window again.
	/** Call right after finishQueuedWork and the switch back to the window,
	whose clear is then the one piece of queued work. A one-pixel clear takes
	its slot only while that clear still runs; when it had already finished,
	the window's clear is repeated (within area, when not null: a rectangle
	the window's clear is repeated, within area when not null, and the clears
	queued again, at most twice. \param area A rectangle of the window, from
	its top left as the engine counts. \param windowHeight The window's
	height, in pixels. */
	void releaseScenes(const irr::core::rect<irr::s32>* area, irr::u32 windowHeight);

	//! How often releaseScenes repeated the window's clear; each costs a wait.
	irr::u32 getRetries() const { return Retries; }

	//! How often its one-pixel clears missed their slots on every attempt.
	/** Later frames may then wait for the picture's drawing again. */
	irr::u32 getGiveUps() const { return GiveUps; }

	//! Clears colour and depth of the current target with the values OpenGL holds, within area when not null.
	/** area is counted from the target's top left, as the engine counts;
	targetHeight is the target's height. Depth writes are let through for
	the clear and left as they were. */
	static void clear(const irr::core::rect<irr::s32>* area, irr::u32 targetHeight);

	//! The same, colour cleared to color.
	static void clear(irr::video::SColor color, const irr::core::rect<irr::s32>* area, irr::u32 targetHeight);

private:
	bool Active;
	//! Whether the context has fences (OpenGL 3.2 or ARB_sync) to confirm the slots with.
	bool FencesSupported;
	irr::u32 Retries;
	irr::u32 GiveUps;
};
