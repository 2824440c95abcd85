# Checks that the built module exports exactly the symbols in EXPECTED
# (a ;-list), reading the dynamic symbol table with nm.
execute_process(COMMAND nm -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: '${names}', expected: '${EXPECTED}'")
endif()
message(STATUS "exports: ${names}")
