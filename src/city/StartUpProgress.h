#pragma once

#include <string>

#include <irrlicht.h>

class CaptureBudget;

//! The city's start-up as its user sees it: the first pictures taken so far, and of how many.
/** The city's budget takes a large city's first pictures over many frames
(CaptureBudget::beginStartUp); meanwhile the program draws this instead of
the scene, so that no building shows as its mesh and the city appears
whole once its pictures are taken:

	StartUpProgress progress(device, city.getBudget());
	...
	city.update();
	progress.update();
	if (progress.isDone())
		smgr->drawAll();
	else
		progress.draw();

The count of all the pictures is those taken so far and those the frame
still owes: it grows if the view shows more buildings meanwhile. */
class StartUpProgress
{
public:
	//! Follows budget's start-up, which the program begins; draws with device's built-in font.
	StartUpProgress(irr::IrrlichtDevice* device, const CaptureBudget& budget);

	//! Adds the frame's first pictures to those taken; after the frame's captureQueued.
	void update();

	//! Whether the budget's start-up is over: the scene may be drawn.
	bool isDone() const;

	//! First pictures taken so far, and those and the ones still owed.
	irr::u32 getTaken() const { return Taken; }
	irr::u32 getTotal() const;

	//! "Taking pictures: 1200 of 7698", in the middle of the window, over what the frame shows.
	void draw() const;

	//! "Imposter city: taking pictures, 1200 of 7698", for the window's caption.
	std::wstring getCaption() const;

private:
	irr::video::IVideoDriver* Driver;
	irr::gui::IGUIFont* Font;
	const CaptureBudget& Budget;
	irr::u32 Taken;
};
