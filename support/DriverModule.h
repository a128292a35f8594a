#pragma once

//! Mesa's driver module, which the OpenGL driver loads when it opens a window.
/** Mesa unloads the module again when the window closes. Whatever the
module's globals still held then looks leaked to LeakSanitizer, which checks
at the process's exit and can no longer even say which library the memory came
from. Kept loaded, the module's memory stays reachable to the end, and what
LeakSanitizer reports is the program's own. */

//! Whether path, as the loader names a loaded object, is Mesa's driver module.
bool isDriverModule(const char* path);

//! Keeps the loaded object at path loaded until the process ends, if it is Mesa's driver module.
void keepDriverModuleLoaded(const char* path);
