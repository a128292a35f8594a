#include "CaptureBudget.h"

#include <algorithm>

using namespace irr;

CaptureBudget::CaptureBudget(u32 capturesPerFrame)
	: CapturesPerFrame(core::max_(capturesPerFrame, 1u)), Granted(0)
{
	// Neither list ever holds more than a frame's captures: no allocation per frame.
	Promised.reserve(CapturesPerFrame);
	Waiting.reserve(CapturesPerFrame + 1);
}

void CaptureBudget::beginFrame()
{
	Granted = 0;
	Promised.clear();
	for (const Request& request : Waiting)
		Promised.push_back(request.Manager);
	Waiting.clear();
}

bool CaptureBudget::requestCapture(const ImposterManager* manager, u32 pictureAge)
{
	const auto promise = std::find(Promised.begin(), Promised.end(), manager);
	if (promise != Promised.end())
	{
		Promised.erase(promise);
		++Granted;
		return true;
	}
	if (Granted + Promised.size() < CapturesPerFrame)
	{
		++Granted;
		return true;
	}

	// Kept oldest first; an equal age goes after those that asked before it.
	const auto place = std::find_if(Waiting.begin(), Waiting.end(),
			[pictureAge](const Request& r) { return r.PictureAge < pictureAge; });
	if (u32(place - Waiting.begin()) < CapturesPerFrame)
	{
		Waiting.insert(place, Request{ manager, pictureAge });
		if (Waiting.size() > CapturesPerFrame)
			Waiting.pop_back();
	}
	return false;
}

void CaptureBudget::forget(const ImposterManager* manager)
{
	Promised.erase(std::remove(Promised.begin(), Promised.end(), manager), Promised.end());
	Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
			[manager](const Request& r) { return r.Manager == manager; }), Waiting.end());
}
