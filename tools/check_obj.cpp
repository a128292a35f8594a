// check-obj: runs the demo's mesh check on OBJ files, and loads what passes
// the way the demo does, so a model can be tried before it goes into media/.
//
//   check-obj [--unchecked] FILE...
//
// One line per file: why the check refuses it, or what the engine's loader
// made of it (mesh buffers, vertices, and the size of its box, which the
// demo's scene is laid out for about 2700 units tall). Material libraries are
// looked for as the loader does, from the working directory first. With
// --unchecked the engine's loader reads each file itself, without the check:
// a comparison, which may crash on the files the check refuses.
//
// Exit status: 0 when every file loads, 1 when any is refused or has no
// faces, 2 for a wrong command line.

#include <cstdio>
#include <cstring>
#include <string>

#include <irrlicht.h>

#include "ObjFileCheck.h"

using namespace irr;

int main(int argc, char** argv)
{
	int first = 1;
	const bool unchecked = argc > 1 && std::strcmp(argv[1], "--unchecked") == 0;
	if (unchecked)
		++first;
	if (first >= argc || argv[first][0] == '-')
	{
		std::fprintf(stderr, "usage: check-obj [--unchecked] FILE...\n");
		return 2;
	}

	// Meshes need no display: the null driver.
	SIrrlichtCreationParameters parameters;
	parameters.DriverType = video::EDT_NULL;
	parameters.LoggingLevel = ELL_NONE;
	IrrlichtDevice* device = createDeviceEx(parameters);
	if (!device)
	{
		std::fprintf(stderr, "check-obj: cannot create the engine's null device\n");
		return 1;
	}
	scene::ISceneManager* smgr = device->getSceneManager();

	int status = 0;
	for (int i = first; i < argc; ++i)
	{
		ObjFileProblem problem;
		scene::IAnimatedMesh* mesh = unchecked ? smgr->getMesh(argv[i]) : loadObjMesh(smgr, argv[i], problem);
		if (problem)
		{
			std::printf("%s: refused: %s%s\n", argv[i],
					problem.Line ? ("line " + std::to_string(problem.Line) + ": ").c_str() : "",
					problem.What.c_str());
			status = 1;
			continue;
		}
		if (!mesh || mesh->getMeshBufferCount() == 0)
		{
			std::printf("%s: no faces\n", argv[i]);
			status = 1;
			continue;
		}
		u32 vertices = 0;
		for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b)
			vertices += mesh->getMeshBuffer(b)->getVertexCount();
		const core::vector3df size = mesh->getBoundingBox().getExtent();
		std::printf("%s: loaded: %u mesh buffers, %u vertices, %g x %g x %g units\n", argv[i],
				mesh->getMeshBufferCount(), vertices, size.X, size.Y, size.Z);
		// Out of the cache again: files of the same name in other folders
		// are other meshes.
		smgr->getMeshCache()->removeMesh(mesh);
	}
	device->drop();
	return status;
}
