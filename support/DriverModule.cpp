#include "DriverModule.h"

#include <cstring>

#include <dlfcn.h>

bool isDriverModule(const char* path)
{
	// Mesa's drivers are "<name>_dri.so", in one directory whatever the GPU.
	static const char Suffix[] = "_dri.so";
	const size_t length = std::strlen(path);
	const size_t suffixLength = sizeof(Suffix) - 1;
	return length > suffixLength && !std::strcmp(path + length - suffixLength, Suffix);
}

void keepDriverModuleLoaded(const char* path)
{
	// Adds a reference that is never given back, and the flag that keeps the
	// object mapped even after its last dlclose.
	if (isDriverModule(path))
		dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
