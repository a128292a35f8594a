# Installs the imposter package from BUILD into a fresh prefix in the system's
# temporary directory, then configures, builds and runs the consumer project
# in CONSUMER, copied out beside it, by both routes: find_package from the
# prefix, and add_subdirectory of the source tree SOURCE. GENERATOR, CXX,
# BUILD_TYPE, CXX_FLAGS and LINKER_FLAGS repeat this build's, so that a
# sanitized build links a sanitized consumer. The temporary directory is kept
# when a step fails, for a look.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}); kept in ${work}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(temp "$ENV{TMPDIR}")
if(NOT temp)
  set(temp /tmp)
endif()
string(RANDOM LENGTH 8 tag)
set(work "${temp}/imposter-consumer-${tag}")
file(REMOVE_RECURSE "${work}")
file(COPY "${CONSUMER}/" DESTINATION "${work}/src")

run("installing the package" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${work}/prefix")

set(routes package subproject)
set(package_args "-DCMAKE_PREFIX_PATH=${work}/prefix")
set(subproject_args "-DIMPOSTER_SOURCE_DIR=${SOURCE}")
foreach(route IN LISTS routes)
  run("configuring the consumer (${route})" ${CMAKE_COMMAND} -S "${work}/src" -B "${work}/${route}"
    -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    ${${route}_args})
  run("building the consumer (${route})" ${CMAKE_COMMAND} --build "${work}/${route}" --parallel 4)
  run("running the consumer (${route})" "${work}/${route}/consumer")
  message(STATUS "${route}: ${output}")
endforeach()

file(REMOVE_RECURSE "${work}")
