# Compiles one probe that holds one include with a library's include folders and
# checks that the header is found (the probe compiles), missing (and nothing else
# went wrong: the compiler must name that very header as not found) or refused (a
# stand-in shadows it and stops the compiler with its own message).
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only @${FLAGS} ${PROBE}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(EXPECT STREQUAL "found")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile here:\n${out}")
  endif()
elseif(EXPECT STREQUAL "refused")
  string(FIND "${out}" "belongs to platform" refused)
  if(rc EQUAL 0 OR refused EQUAL -1)
    message(FATAL_ERROR "${HEADER} should be refused here (exit ${rc}):\n${out}")
  endif()
else()
  string(FIND "${out}" "${HEADER}: No such file or directory" missing)
  if(rc EQUAL 0 OR missing EQUAL -1)
    message(FATAL_ERROR "${HEADER} should not be reachable here (exit ${rc}):\n${out}")
  endif()
endif()
