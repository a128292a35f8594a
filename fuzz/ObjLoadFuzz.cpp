// Fuzz target for the demo's way of loading its mesh: the OBJ file check,
// then, for what the check lets through, the engine's own OBJ loader.
//
// Every input is written to "fuzz.obj" in the working directory and goes
// through loadObjMesh exactly as the demo's mesh does: read, checked, and
// what passes loaded by the engine from the checked bytes in memory; a crash
// is then either the check's own or one it let through to the engine. Built
// with OBJ_LOAD_UNCHECKED, the target skips the check and has the engine
// read the file itself: the engine's loader alone, as a measure of what the
// check keeps from it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <irrlicht.h>

#include "ObjFileCheck.h"

using namespace irr;

namespace
{

const char* const FuzzFile = "fuzz.obj";

// How many inputs reached the engine's loader, told when the run ends.
unsigned long Inputs = 0;
unsigned long Loaded = 0;

void reportLoaded()
{
	std::fprintf(stderr, "obj-load-fuzz: %lu of %lu inputs reached the engine's loader\n", Loaded, Inputs);
}

scene::ISceneManager* sceneManager()
{
	// One null device for the whole run; meshes need no display.
	static IrrlichtDevice* device = [] {
		SIrrlichtCreationParameters parameters;
		parameters.DriverType = video::EDT_NULL;
		parameters.LoggingLevel = ELL_NONE;
		std::atexit(reportLoaded);
		return createDeviceEx(parameters);
	}();
	return device ? device->getSceneManager() : nullptr;
}

} // end anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	scene::ISceneManager* smgr = sceneManager();
	std::FILE* file = std::fopen(FuzzFile, "wb");
	if (!smgr || !file)
		return 0;
	std::fwrite(data, 1, size, file);
	std::fclose(file);
	++Inputs;

#ifdef OBJ_LOAD_UNCHECKED
	++Loaded;
	scene::IAnimatedMesh* mesh = smgr->getMesh(FuzzFile);
#else
	ObjFileProblem problem;
	scene::IAnimatedMesh* mesh = loadObjMesh(smgr, FuzzFile, problem);
	if (!problem)
		++Loaded;
#endif
	// Out of the cache again, so that every input is loaded afresh.
	if (mesh)
		smgr->getMeshCache()->removeMesh(mesh);
	return 0;
}
