// Preloaded (LD_PRELOAD) into the demo processes the tests start: keeps
// Mesa's driver module loaded until the process ends, as the test devices do
// in their own processes, so that a leak check at the demo's exit reports the
// demo's leaks and not the driver's globals. The demo itself is left as its
// users run it.

#include <dlfcn.h>
#include <link.h>

#include "DriverModule.h"

//! The loader's dlclose, after the module about to be closed was kept if it is the driver.
extern "C" int dlclose(void* handle)
{
	using Close = int (*)(void*);
	static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
	link_map* object = nullptr;
	if (dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 && object)
		keepDriverModuleLoaded(object->l_name);
	return next(handle);
}
