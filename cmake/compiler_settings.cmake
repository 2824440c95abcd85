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

# Hardened as the distribution builds its programs (Debian's
# dpkg-buildflags with hardening=+all): tovanhost reads untrusted files.
# On Linux a stack protector, format checks, fortified C library calls
# where the optimiser can see sizes (not at -O0, where they do nothing,
# nor under the sanitizers, whose interceptors they would bypass), and
# for every linked file, the module included, full RELRO with immediate
# binding; executables as PIE everywhere.  The module's own code keeps
# neither the stack protector nor fortified calls (tovan_module_code):
# its code, and so its results, stay as they are.  mingw-w64 would need
# libssp beside tovanhost.exe for either; the Windows images have ASLR
# and DEP (DYNAMIC_BASE, NX_COMPAT), as tests/module checks.
if(NOT WIN32)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
# The host side looks at files (stat, readdir) whose sizes or inode
# numbers may not fit 32 bits: the i386 build would get EOVERFLOW for them
# without the 64-bit file interface.  The module reads no files.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
include(CheckPIESupported)
check_pie_supported()

include(${CMAKE_CURRENT_LIST_DIR}/module_build.cmake)
