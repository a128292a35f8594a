/*
 * Sums the budget's per-frame count of first pictures and words it, with those still owed, for the
 * window and its caption.
 */
#include "StartUpProgress.h"

#include <imposter/CaptureBudget.h>

using namespace irr;

namespace
{

//! White on the city's sky, as the engine's examples write their text.
const video::SColor ProgressColor(255, 255, 255, 255);

} // end anonymous namespace

StartUpProgress::StartUpProgress(IrrlichtDevice* device, const CaptureBudget& budget)
	: Driver(device->getVideoDriver()), Font(device->getGUIEnvironment()->getBuiltInFont()),
	  Budget(budget), Taken(0)
{
}

void StartUpProgress::update()
{
	// A per-frame figure: a second call in the same frame would count its pictures twice.
	Taken += Budget.getFirstPicturesThisFrame();
}

bool StartUpProgress::isDone() const
{
	return !Budget.isStartingUp();
}

u32 StartUpProgress::getTotal() const
{
	// Both terms must be of the same frame: 90 taken and 310 owed give 400.
	return Taken + Budget.getFirstPicturesOwed();
}

void StartUpProgress::draw() const
{
	if (!Font)
		return;
	const std::wstring text = L"Taking pictures: " + std::to_wstring(Taken) + L" of " + std::to_wstring(getTotal());
	const core::dimension2du screen = Driver->getScreenSize();
	Font->draw(text.c_str(), core::rect<s32>(0, 0, s32(screen.Width), s32(screen.Height)), ProgressColor, true, true);
}

std::wstring StartUpProgress::getCaption() const
{
	return L"Imposter city: taking pictures, " + std::to_wstring(Taken) + L" of " + std::to_wstring(getTotal());
}
