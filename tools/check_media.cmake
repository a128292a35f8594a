# Regenerates the default building into OUT and compares it with SRC.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${GEN}" --out "${OUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make-building failed (${rc}): ${err}")
endif()
foreach(name BO1.obj BO1.mtl)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SRC}/${name}" "${OUT}/${name}"
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "media/${name} is not what make-building writes; "
      "regenerate it with make-building from the repository root")
  endif()
endforeach()
