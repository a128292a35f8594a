# The imposter library as an installed CMake package:
#
#   find_package(imposter CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE imposter::imposter)
#
# The target brings the engine's include directory and library, found with the
# find module installed beside this file (Debian's engine package ships no
# package file of its own), and OpenGL, which the static library links.

include(CMakeFindDependencyMacro)

set(_imposter_module_path "${CMAKE_MODULE_PATH}")
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
find_dependency(Irrlicht)
set(CMAKE_MODULE_PATH "${_imposter_module_path}")
unset(_imposter_module_path)

find_dependency(OpenGL)

include("${CMAKE_CURRENT_LIST_DIR}/imposterTargets.cmake")
