#include "CaptureBudget.h"

#include <algorithm>
#include <chrono>

#include "ImposterManager.h"

using namespace irr;

namespace
{

//! Milliseconds since start, by the steady clock.
f64 millisecondsSince(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // end anonymous namespace

CaptureBudget::CaptureBudget()
	: Order(ECO_LARGEST_ERROR), ErrorThreshold(DefaultErrorThreshold), TimeLimit(DefaultTimeLimit),
	  CaptureLimit(0), Frame(0), Captured(0), FirstPictures(0), Refused(0), CaptureTime(0.0),
	  CaptureCost(0.0), Members(0), RefreshedCamera(0)
{
}

void CaptureBudget::join()
{
	// A manager asks at most once a frame: with room for every member, the
	// frames allocate nothing.
	++Members;
	if (Queue.capacity() < Members)
	{
		Queue.reserve(2 * Members);
		Drawn.reserve(2 * Members);
	}
}

void CaptureBudget::leave(const ImposterManager* manager)
{
	--Members;
	withdraw(manager);
}

void CaptureBudget::withdraw(const ImposterManager* manager)
{
	Queue.erase(std::remove_if(Queue.begin(), Queue.end(),
			[manager](const Request& r) { return r.Manager == manager; }), Queue.end());
}

void CaptureBudget::beginFrame()
{
	++Frame;
	Queue.clear();
	Captured = 0;
	FirstPictures = 0;
	Refused = 0;
	CaptureTime = 0.0;
}

void CaptureBudget::ask(ImposterManager* manager, bool firstPicture, f32 priority, u32 framesWaited)
{
	Request request;
	request.Manager = manager;
	request.Tier = firstPicture ? 0 : (Order == ECO_LARGEST_ERROR && framesWaited >= MaxWaitFrames ? 1 : 2);
	request.Priority = request.Tier == 1 ? f32(framesWaited) : priority;
	request.Sequence = u32(Queue.size());
	Queue.push_back(request);
}

void CaptureBudget::refreshCamera(scene::ICameraSceneNode* camera)
{
	camera->updateAbsolutePosition();
	if (camera == RefreshedCamera && camera->getAbsoluteTransformation() == RefreshedTransformation
			&& camera->getTarget() == RefreshedTarget && camera->getUpVector() == RefreshedUpVector
			&& camera->getProjectionMatrix() == RefreshedProjection
			&& camera->getViewMatrixAffector() == RefreshedAffector)
		return;
	camera->render();
	RefreshedCamera = camera;
	RefreshedTransformation = camera->getAbsoluteTransformation();
	RefreshedTarget = camera->getTarget();
	RefreshedUpVector = camera->getUpVector();
	RefreshedProjection = camera->getProjectionMatrix();
	RefreshedAffector = camera->getViewMatrixAffector();
}

void CaptureBudget::captureQueued()
{
	// std::sort, unlike std::stable_sort, allocates nothing; the sequence
	// number keeps equal requests in the order they came.
	std::sort(Queue.begin(), Queue.end(), [](const Request& a, const Request& b) {
		if (a.Tier != b.Tier)
			return a.Tier < b.Tier;
		if (a.Priority != b.Priority)
			return a.Priority > b.Priority;
		return a.Sequence < b.Sequence;
	});

	// First pictures stand in for meshes that would cost as much: they are
	// taken past both limits, and the limits count the retakes after them.
	Drawn.clear();
	u32 taken = 0;
	u32 retakes = 0;
	const auto start = std::chrono::steady_clock::now();
	auto retakesStart = start;
	for (const Request& request : Queue)
	{
		const bool first = request.Tier == 0 && Order == ECO_LARGEST_ERROR;
		if (!first)
		{
			if (retakes == 0)
				retakesStart = std::chrono::steady_clock::now();
			// A capture's drawing may finish only at the batch's wait for
			// the driver, so the time spent so far is taken as at least what
			// the retakes so far cost on average.
			const f64 spent = core::max_(millisecondsSince(retakesStart), f64(retakes) * CaptureCost);
			if (retakes > 0
					&& ((CaptureLimit > 0 && retakes >= CaptureLimit)
							|| (TimeLimit > 0.f && spent + CaptureCost > TimeLimit)))
				break;
			++retakes;
		}
		++taken;
		FirstPictures += first ? 1 : 0;
		if (request.Manager->drawPicture(u32(Drawn.size())))
			Drawn.push_back(request.Manager);
	}
	Refused = u32(Queue.size()) - taken;
	Captured = taken;

	// One return to the window for the whole batch, then each picture shown.
	if (!Drawn.empty())
	{
		Drawn.back()->returnToWindow();
		// On llvmpipe, the window's clears that reclaimed the scene slots are
		// waited for too: a scene that retakes the same pictures every few
		// frames otherwise draws its frames up to twice as slowly, in
		// stretches of many frames, while a wait costs a clear of the window.
		Drawn.back()->finishQueuedWork();
		for (ImposterManager* manager : Drawn)
			manager->showPicture();
	}
	CaptureTime = millisecondsSince(start);
	if (!Drawn.empty())
	{
		// What a picture costs, its share of the batch's waits included;
		// refits that drew nothing cost next to nothing and do not count.
		const f64 cost = CaptureTime / f64(Drawn.size());
		CaptureCost = CaptureCost > 0.0 ? 0.75 * CaptureCost + 0.25 * cost : cost;
	}
	Drawn.clear();
	Queue.clear();
}
