/*
 * Counts draws by bumping one shared total in each replaced GL entry point, then forwarding the
 * unchanged arguments to the next definition.
 */
#include "DrawCallCount.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "NextDefinition.h"

namespace
{

// Not atomic, so drawing must stay on one thread; never reset, so callers subtract two readings.
unsigned long DrawCalls = 0;

} // end anonymous namespace

unsigned long drawCallsSoFar()
{
	return DrawCalls;
}

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
	// Looked up on the first call only; later draws reuse the pointer.
	static const auto next = nextDefinition<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
	++DrawCalls;
	next(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
	static const auto next = nextDefinition<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
	++DrawCalls;
	next(mode, first, count);
}

extern "C" void glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
		const void* indices)
{
	// The symbol is found by name alone, so this pointer type must match the signature above.
	static const auto next = nextDefinition<void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*)>(
			"glDrawRangeElements");
	++DrawCalls;
	next(mode, start, end, count, type, indices);
}
