# The numerics are the bottom layer: no file of numerics/ includes a header
# of the layers built on them (host/, functions/, hostkit/, tovanhost/).
# What they share with the host, such as the missing value's bits, lives
# in numerics/ and is included from above.
# Run with -DNUMERICS=folder.
file(GLOB files "${NUMERICS}/*")
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(host|functions|hostkit|tovanhost)/")
  foreach(line IN LISTS lines)
    get_filename_component(name "${file}" NAME)
    string(APPEND failures "numerics/${name}: ${line}\n")
  endforeach()
endforeach()
if(NOT files)
  message(FATAL_ERROR "no files in ${NUMERICS}")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "the numerics include a layer above them:\n${failures}")
endif()
message(STATUS "numerics/ includes nothing of the layers above it")
