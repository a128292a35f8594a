# Finds the Irrlicht 3D engine as Debian's libirrlicht-dev installs it:
# headers in /usr/include/irrlicht and libIrrlicht.so, with neither a
# pkg-config file nor a CMake package file to ask.
#
# Defines Irrlicht_FOUND, Irrlicht_INCLUDE_DIR, Irrlicht_LIBRARY and the
# imported target Irrlicht::Irrlicht. It is installed with the imposter
# package, whose config finds the engine with it.

find_path(Irrlicht_INCLUDE_DIR irrlicht.h PATH_SUFFIXES irrlicht)
find_library(Irrlicht_LIBRARY NAMES Irrlicht)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Irrlicht
  REQUIRED_VARS Irrlicht_LIBRARY Irrlicht_INCLUDE_DIR)

if(Irrlicht_FOUND AND NOT TARGET Irrlicht::Irrlicht)
  add_library(Irrlicht::Irrlicht UNKNOWN IMPORTED)
  set_target_properties(Irrlicht::Irrlicht PROPERTIES
    IMPORTED_LOCATION "${Irrlicht_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Irrlicht_INCLUDE_DIR}")
endif()

mark_as_advanced(Irrlicht_INCLUDE_DIR Irrlicht_LIBRARY)
