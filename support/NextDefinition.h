#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

//! The definition of a C function that comes after this program's own: the library's.
/** For a program that defines an OpenGL entry point itself, to count its
calls, and passes each on: the engine's library reaches the program's
definition first, and this finds the GL library's. Aborts, saying which, when
there is none. The program links the dl library. */
template <typename Function>
Function nextDefinition(const char* name)
{
	void* next = dlsym(RTLD_NEXT, name);
	if (!next)
	{
		std::fprintf(stderr, "no %s after this program's own\n", name);
		std::abort();
	}
	return reinterpret_cast<Function>(next);
}
