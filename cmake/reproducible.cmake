# The same sources and toolchain give the same module file, byte for byte,
# whoever builds them, in whatever folder, at whatever time; a user checks a
# release by rebuilding it (tools/check-reproducible.sh does, twice).
# What would otherwise differ between two builds:
#  - the build date in the module's records and the time stamp in a Windows
#    image's header: both are the time the build stands for,
#    SOURCE_DATE_EPOCH or the commit's time, never the clock's
#    (cmake/build_date.cmake);
#  - the folders of the sources and of the build, which reach the objects
#    through __FILE__ and debug information (the -O0 -g builds): written
#    relative to them instead.
# The ELF build-id is a hash of the rest of the file, so it follows.
include_guard(GLOBAL)

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX,ASM>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX,ASM>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")

# The time the build stands for, written once now, so that every link
# finds it, and brought up to date at every build (see tovan_build_date).
set(TOVAN_SOURCE_DATE_DIR ${CMAKE_BINARY_DIR}/source-date)
set(tovan_source_date_command ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DDIR=${TOVAN_SOURCE_DATE_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/build_date.cmake)
file(MAKE_DIRECTORY ${TOVAN_SOURCE_DATE_DIR})
execute_process(COMMAND ${tovan_source_date_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(tovan_source_date
  COMMAND ${tovan_source_date_command}
  BYPRODUCTS ${TOVAN_SOURCE_DATE_DIR}/tovan_build_date.h ${TOVAN_SOURCE_DATE_DIR}/source_date_epoch
             ${TOVAN_SOURCE_DATE_DIR}/tovan_source_commit.h ${TOVAN_SOURCE_DATE_DIR}/source_commit
  VERBATIM)

# The linker puts SOURCE_DATE_EPOCH in a Windows image's header in place of
# the clock's time.
if(WIN32)
  set(launcher ${CMAKE_CURRENT_LIST_DIR}/link_at_source_date.sh ${TOVAN_SOURCE_DATE_DIR}/source_date_epoch)
  set(CMAKE_C_LINKER_LAUNCHER ${launcher})
  set(CMAKE_CXX_LINKER_LAUNCHER ${launcher})
endif()

# For a file that ships: the time is brought up to date before TARGET is
# linked, and on Windows TARGET is linked again when the time changes (the
# linker writes it into the header), not only when its objects do.
function(tovan_shipped_file target)
  add_dependencies(${target} tovan_source_date)
  if(WIN32)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TOVAN_SOURCE_DATE_DIR}/source_date_epoch)
  endif()
endfunction()

# Gives the shipped TARGET the header tovan_build_date.h, up to date at
# every build.
function(tovan_build_date target)
  tovan_shipped_file(${target})
  target_include_directories(${target} PRIVATE ${TOVAN_SOURCE_DATE_DIR})
endfunction()
