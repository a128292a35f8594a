# The city program's failing starts: bad arguments exit 2, a missing mesh 1,
# each with one line on stderr. The missing mesh needs a display (Xvfb). That
# start opens the OpenGL window; Mesa's driver module, unloaded at exit, leaves
# what its globals held looking leaked, so under AddressSanitizer its leak
# check is off for that one start (the argument checks come before any window).
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
# One case per entry: the exit status, then the arguments, separated by "|".
set(cases
  "2|0"
  "2|10001"
  "2|many"
  "2|12x"
  "2|4|5"
  "1")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" args "${case}")
  list(POP_FRONT args expected)
  set(run "${CITY}")
  if(expected EQUAL 1)
    set(run "${CMAKE_COMMAND}" -E env "ASAN_OPTIONS=detect_leaks=0" "${CITY}")
  endif()
  execute_process(COMMAND ${run} ${args}
    WORKING_DIRECTORY "${OUT}"
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines lines)
  if(NOT rc STREQUAL expected OR NOT lines EQUAL 1 OR NOT err MATCHES "^imposter-city: ")
    message(SEND_ERROR "imposter-city ${args}: exit ${rc}, not ${expected}; stderr '${err}'")
  endif()
endforeach()
