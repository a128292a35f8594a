/*
 * Consumes presses, repeats and releases of S alike, flipping the sun only when the key goes from
 * up to down.
 */
#include "CityKeys.h"

#include "City.h"

using namespace irr;

CityKeys::CityKeys(City& city)
	: Town(city), SunKeyDown(false)
{
}

bool CityKeys::OnEvent(const SEvent& event)
{
	if (event.EventType != EET_KEY_INPUT_EVENT || event.KeyInput.Key != KEY_KEY_S)
		return false;
	if (event.KeyInput.PressedDown && !SunKeyDown)
		Town.setSunMoving(!Town.isSunMoving());
	SunKeyDown = event.KeyInput.PressedDown;
	return true;
}
