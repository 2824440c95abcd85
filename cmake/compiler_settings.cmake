# Settings of the main project's GCC builds, beyond the module's own
# (cmake/module_build.cmake).

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "tovanmod is built with GCC: its numerics rely on GCC's x87 long double and inline assembly")
endif()

# Optimised builds use -O2 exactly, debug builds -O0: the tests run in both,
# and no result may depend on the optimiser.
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_DEBUG "-O0 -g")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g")

include(${CMAKE_CURRENT_LIST_DIR}/module_build.cmake)
