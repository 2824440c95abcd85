# How the module is built, written once: the main project includes this,
# and so does the fuzz project (tests/fuzz), which compiles the same
# sources again with clang and its sanitizers.  The release's texts, the
# reproducible-build settings, the language, the warnings, the
# floating-point discipline, what module code leaves out, and the folders
# the module and the host kit are built from.
include_guard(GLOBAL)

get_filename_component(TOVAN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# What the release says about itself, and what makes two builds of the
# same sources give the same module file.
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-Wall -Wextra)

# Floating-point discipline for the code whose rounding points are part of
# its contract: no contraction into fused operations, no constant folding
# that assumes round-to-nearest, traps and flags respected.
set(TOVAN_FP_FLAGS -ffp-contract=off -fno-fast-math -frounding-math -ftrapping-math)

# Code that ends up in the loadable module: no exceptions, no RTTI, nothing
# exported unless said so; and none of the host side's hardening of code
# (compiler_settings.cmake), which would change the module's instructions.
function(tovan_module_code target)
  target_compile_options(${target} PRIVATE ${TOVAN_FP_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti> -fno-stack-protector -U_FORTIFY_SOURCE)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The module (numerics, callbacks, host binding: tovanmod) and the host kit
# that loads it (tovan_hostkit) and the program built on it (tovanhost), each folder's build tree under
# the project's build tree by the same name.
macro(tovan_add_module_and_hostkit)
  foreach(folder IN ITEMS numerics functions host hostkit tovanhost)
    add_subdirectory(${TOVAN_SOURCE_DIR}/${folder} ${PROJECT_BINARY_DIR}/${folder})
  endforeach()
endmacro()
