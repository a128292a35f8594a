#pragma once

#include <cstdio>

#include <GL/gl.h>

#include <irrlicht.h>

//! Checks the demo's soak and the city's soak share.

//! Growth after warm-up that still passes, from measurement (llvmpipe, Xvfb).
/** Sampled at one point of the cycle, the heap in use stays the same to a few
KiB over thousands of frames, but for one thing: now and then, more often on a
loaded machine, it steps up by 2.5 MiB and stays there, the driver keeping
more memory for its rasterizer threads (another scene's tile bins, by the
size). From run to run it has been seen from 21.9 to 29.6 MiB, three such
steps apart. Resident memory follows, and wanders by up to 2.5 MiB more as
the C allocator trims the top of its heap or not. The bounds allow that and
no more; our own code, whose every allocation is counted, must not allocate
at all. */
const unsigned long HeapGrowthBoundKiB = 8 * 1024;
const unsigned long ResidentGrowthBoundKiB = 10 * 1024;

//! Clears OpenGL's error flags, returning how many were set and the first.
irr::u32 takeGLErrors(GLenum& first);

//! The counting is trusted only once it has put a known allocation of each side right.
/** Null when it has, or when nothing is counted, otherwise what it made of
them. */
const char* misattributesAllocations(irr::scene::ISceneManager* smgr);

//! One line on stderr for each failed check, after the program's name.
class SoakFailures
{
public:
	explicit SoakFailures(const char* program) : Program(program) {}

	//! Reports one failed check, a printf format and its values.
	template <typename... Values>
	void operator()(const char* line, Values... values)
	{
		std::fprintf(stderr, "%s: FAILED: ", Program);
		std::fprintf(stderr, line, values...);
		std::fprintf(stderr, "\n");
		Passed = false;
	}

	//! True when no check failed.
	bool passed() const { return Passed; }

private:
	const char* Program;
	bool Passed = true;
};
