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

# The module needs nothing of the C++ runtime: only the C library and libm.
execute_process(COMMAND objdump -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
foreach(entry IN LISTS needed)
  if(entry MATCHES "libstdc\\+\\+|libgcc_s")
    message(FATAL_ERROR "the module depends on the C++ runtime: ${entry}")
  endif()
endforeach()
message(STATUS "needs: ${needed}")
