#pragma once

#include <irrlicht.h>

class City;

//! The city program's own keys, ahead of the camera's: S starts and stops the sun.
/** Set as the device's event receiver. A key held down toggles once: the
window system repeats a held key as presses, and only the first press of a
hold counts. Every other event goes on to the scene's camera. */
class CityKeys : public irr::IEventReceiver
{
public:
	//! For city, which must outlive the receiver's use.
	explicit CityKeys(City& city);

	//! Toggles the sun's motion on the first press of S; true for the keys it takes.
	virtual bool OnEvent(const irr::SEvent& event);

private:
	City& Town;
	//! Whether S is held, so that the window system's repeats are no new presses.
	bool SunKeyDown;
};
