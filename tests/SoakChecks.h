#pragma once

#include <GL/gl.h>

#include <irrlicht.h>

//! Checks the demo's soak and the city's soak share.

//! Clears OpenGL's error flags, returning how many were set and the first.
irr::u32 takeGLErrors(GLenum& first);

//! The counting is trusted only once it has put a known allocation of each side right.
/** Null when it has, or when nothing is counted, otherwise what it made of
them. */
const char* misattributesAllocations(irr::scene::ISceneManager* smgr);
