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
	  Members(0)
{
}

void CaptureBudget::join()
{
	// A manager asks at most once a frame: with room for every member, the
	// frames allocate nothing.
	++Members;
	Queue.reserve(Members);
	Drawn.reserve(Members);
}

void CaptureBudget::leave(const ImposterManager* manager)
{
	--Members;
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

	const auto start = std::chrono::steady_clock::now();
	Drawn.clear();
	u32 taken = 0;
	for (const Request& request : Queue)
	{
		const bool first = request.Tier == 0 && Order == ECO_LARGEST_ERROR;
		if (!first && taken > 0
				&& ((CaptureLimit > 0 && taken >= CaptureLimit)
						|| (TimeLimit > 0.f && millisecondsSince(start) >= TimeLimit)))
			break;
		++taken;
		FirstPictures += request.Tier == 0 ? 1 : 0;
		if (request.Manager->drawPicture(u32(Drawn.size())))
			Drawn.push_back(request.Manager);
	}
	Refused = u32(Queue.size()) - taken;
	Captured = taken;

	// One return to the window for the whole batch, then each picture shown.
	if (!Drawn.empty())
	{
		Drawn.back()->returnToWindow();
		for (ImposterManager* manager : Drawn)
			manager->showPicture();
	}
	CaptureTime = millisecondsSince(start);
	Queue.clear();
}
