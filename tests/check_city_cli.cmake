# The city program's failing starts: bad arguments exit 2, a missing mesh 1,
# each with one line on stderr. The missing mesh needs a display (Xvfb). The
# program runs with PRELOAD, the module that keeps Mesa's driver loaded to the
# exit (after the sanitizer's runtime in the sanitized build), so that the
# leak check sees the program's own memory only.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
# One case per entry: the exit status, then the arguments, separated by "|".
set(cases
  "2|0"
  "2|10001"
  "2|many"
  "2|12x"
  "2|+5"
  "2|4|5"
  "1")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" args "${case}")
  list(POP_FRONT args expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_PRELOAD=${PRELOAD}" "${CITY}" ${args}
    WORKING_DIRECTORY "${OUT}"
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines lines)
  if(NOT rc STREQUAL expected OR NOT lines EQUAL 1 OR NOT err MATCHES "^imposter-city: ")
    message(SEND_ERROR "imposter-city ${args}: exit ${rc}, not ${expected}; stderr '${err}'")
  endif()
endforeach()
