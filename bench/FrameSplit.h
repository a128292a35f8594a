#pragma once

#include <vector>

#include <irrlicht.h>

//! Where a city's frame without captures spends its time, part by part.
/** For each count, the unlit city in the atlas, from its start view, the
camera still once every far building in view has its picture, or moving
sideways from there at the city flight's speed (moving): each part of
the frame timed between two waits for the driver, so that none carries
another's queued work. The parts: the frame's decisions (City::update: the
budget's one pass over its managers and the updates it runs), the scene's
drawing (drawAll, with the driver's vertex work and binning, which run on the
program's thread), the wait for the rasteriser, and the clear and the swap;
then the empty frame, every building and imposter hidden, beside it. Prints
a table of medians on stdout.
\return The exit status: 0, or 1 with a line on stderr. */
int runFrameSplit(const std::vector<irr::u32>& buildings, bool moving);
