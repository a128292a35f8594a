#pragma once

#include <vector>

#include <irrlicht.h>

class ImposterManager;

//! How many pictures the imposter managers of one scene take in a frame, and which go first.
/** A capture renders its node once more, so a scene of many managers that
all fell due together would pay for all of their captures in one frame, and
stay in step every refresh interval. Give every manager of the scene the same
budget instead, and call beginFrame() once a frame before their updates:

	CaptureBudget budget;                                  // one capture a frame
	ImposterManager* manager = new ImposterManager(device, &budget);
	...
	driver->beginScene(true, true, clearColor);
	budget.beginFrame();
	for (ImposterManager* manager : managers)
		manager->update();
	smgr->drawAll();

A manager whose picture is due and whose node is in view asks for a capture.
While the frame has captures left, it gets one at once: a lone manager
captures exactly when it would without a budget. A manager refused waits,
remembered with the age of its picture; the next frame's captures go to the
oldest pictures of those that waited, before anyone else's. A picture that
waits only grows older than the ones taken meanwhile, so a manager waits for
at most one capture of each other manager: none starves. A capture promised
to a manager that no longer asks for it (its node came near or left the
view) is not given to another in that frame.

The budget allocates only when it is made, and holds no reference on the
managers: a manager leaves its budget when it is deleted. */
class CaptureBudget
{
public:
	//! A budget of capturesPerFrame captures a frame across its managers (at least 1).
	explicit CaptureBudget(irr::u32 capturesPerFrame = 1);

	//! Starts a frame: its captures go first to the oldest pictures refused in the last one.
	void beginFrame();

	//! Whether manager may capture now; called by a manager whose picture is due.
	/** \param manager The manager asking.
	\param pictureAge Milliseconds since its latest capture began.
	\return True, and the capture counted, when the frame's budget allows it;
	false when the capture must wait for a later frame. */
	bool requestCapture(const ImposterManager* manager, irr::u32 pictureAge);

	//! Forgets manager, which is going away.
	void forget(const ImposterManager* manager);

	//! Captures a frame may take.
	irr::u32 getCapturesPerFrame() const { return CapturesPerFrame; }

	//! Captures given since the last beginFrame().
	irr::u32 getCapturesThisFrame() const { return Granted; }

private:
	struct Request
	{
		const ImposterManager* Manager;
		irr::u32 PictureAge;
	};

	irr::u32 CapturesPerFrame;
	//! Captures given in this frame.
	irr::u32 Granted;
	//! This frame's captures promised to the managers refused in the last one.
	std::vector<const ImposterManager*> Promised;
	//! The oldest pictures refused in this frame, oldest first, at most CapturesPerFrame.
	std::vector<Request> Waiting;
};
