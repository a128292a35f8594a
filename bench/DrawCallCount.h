#pragma once

//! Draw calls the process made through OpenGL, counted at the driver's entry points.
/** The program that links DrawCallCount.cpp defines glDrawElements,
glDrawArrays and glDrawRangeElements itself, and exports them (the
executable's ENABLE_EXPORTS): the engine's library then finds them in the
program before the GL library, and each counts the call and passes it on to
the GL library's own, found through dlsym(RTLD_NEXT, ...). A call made
through a pointer that glXGetProcAddress gave is not counted. */
unsigned long drawCallsSoFar();
