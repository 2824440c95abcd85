# Settings shared by every target of the project.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "tovanmod is built with GCC: its numerics rely on GCC's x87 long double and inline assembly")
endif()

add_compile_options(-Wall -Wextra)

# Optimised builds use -O2 exactly, debug builds -O0: the tests run in both,
# and no result may depend on the optimiser.
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_DEBUG "-O0 -g")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g")

# Floating-point discipline for the code whose rounding points are part of
# its contract: no contraction into fused operations, no constant folding
# that assumes round-to-nearest, traps and flags respected.
set(TOVAN_FP_FLAGS -ffp-contract=off -fno-fast-math -frounding-math -ftrapping-math)

# Code that ends up in the loadable module: no exceptions, no RTTI, nothing
# exported unless said so.
function(tovan_module_code target)
  target_compile_options(${target} PRIVATE ${TOVAN_FP_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
