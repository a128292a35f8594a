#include "SoakChecks.h"

#include <cstdio>

#include "SoakMemory.h"

using namespace irr;

u32 takeGLErrors(GLenum& first)
{
	// Each call returns and clears one flag; a lost context keeps returning
	// one, so stop after more than any driver has flags.
	u32 errors = 0;
	for (GLenum error = glGetError(); error != GL_NO_ERROR && errors < 16; error = glGetError())
	{
		if (!errors++)
			first = error;
	}
	return errors;
}

const char* misattributesAllocations(scene::ISceneManager* smgr)
{
	if (!memoryMeasured())
		return 0;
	setAllocationCounting(true);
	const AllocationCounts start = countedAllocations();
	// Stored where the compiler must keep it, so the allocation is not elided.
	static int* volatile own = 0;
	own = new int(1);
	const AllocationCounts afterOwn = countedAllocations();
	smgr->addEmptySceneNode()->remove();
	const AllocationCounts afterEngine = countedAllocations();
	setAllocationCounting(false);
	delete own;

	const AllocationCounts ours = afterOwn - start;
	const AllocationCounts engines = afterEngine - afterOwn;
	if (ours.OwnCode == 1 && ours.Libraries == 0 && engines.OwnCode == 0 && engines.Libraries > 0)
		return 0;
	static char verdict[200];
	std::snprintf(verdict, sizeof(verdict), "the allocation count put our one allocation down as "
			"%lu ours, %lu the libraries', and the engine's node as %lu ours, %lu the engine's",
			ours.OwnCode, ours.Libraries, engines.OwnCode, engines.Libraries);
	return verdict;
}
