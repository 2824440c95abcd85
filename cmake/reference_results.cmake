# Each target's table of expected results.
#
# The x86-64 builds go through glibc's SSE log, the 32-bit ones through
# the x87 unit's fyl2x and fyl2xp1 (glibc's i386 log, mingw-w64's in the
# DLL), so each target has a table of its own in tests/expected_results/,
# written from its own module (make expected-results).
if(WIN32)
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results_win32.txt)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results_i386.txt)
else()
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results.txt)
endif()
