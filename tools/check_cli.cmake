# Bad invocations: each must fail with one line on stderr and write nothing.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/not-a-dir" "")
# One case per entry, its arguments separated by "|".
set(cases
  "--bogus"
  "--detail"
  "--detail|0"
  "--detail|17"
  "--detail|two"
  "--detail|3x"
  "--detail|-1"
  "--out"
  "--out|${OUT}/not-a-dir/sub")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" args "${case}")
  execute_process(COMMAND "${GEN}" ${args}
    WORKING_DIRECTORY "${OUT}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines lines)
  if(rc EQUAL 0 OR NOT lines EQUAL 1 OR NOT out STREQUAL "")
    message(SEND_ERROR "make-building ${args}: exit ${rc}, stdout '${out}', stderr '${err}'")
  endif()
endforeach()
if(EXISTS "${OUT}/media")
  message(SEND_ERROR "a rejected invocation wrote media/")
endif()
