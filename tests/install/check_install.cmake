# cmake --install as a user runs it: into an empty prefix, which must then
# hold the program, the module and the documents where they belong and
# nothing else, and the installed tovanhost must find the installed module
# by itself and compute with it.  The script that runs this one sets:
#   build      the build tree
#   prefix     an installation prefix of the test's own
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   windows    TRUE for the Windows build, whose module sits beside the program
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}"
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

if(windows)
  set(program bin/tovanhost.exe)
  set(module bin/tovanmod.dll)
  set(reference bin/tovanmod-reference-results.txt)
else()
  set(program bin/tovanhost)
  set(module lib/tovanmod/tovanmod.so)
  set(reference lib/tovanmod/tovanmod-reference-results.txt)
endif()
set(expected ${program} ${module} ${reference} share/doc/tovanmod/LICENSE share/doc/tovanmod/README.md share/doc/tovanmod/abi.md)
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected:  ${expected}")
endif()

# The installed program, with nothing telling it where the module is.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TOVANMOD_MODULE ${emulator} "${prefix}/${program}"
                        info
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "/" "[/\\\\]" module_pattern "${module}")
if(NOT status EQUAL 0 OR NOT out MATCHES "file: +[^\n]*${module_pattern}\n")
  message(FATAL_ERROR "installed tovanhost info: exit ${status}, expected 0 and the installed module:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TOVANMOD_MODULE ${emulator} "${prefix}/${program}"
                        eval "LOGBETA(2, 3)"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "LOGBETA(2, 3) = -2.4849066497880004\n")
  message(FATAL_ERROR "installed tovanhost eval: exit ${status}:\n${out}${err}")
endif()
# The installed program checks the installed module against the
# reference results installed beside it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TOVANMOD_MODULE ${emulator} "${prefix}/${program}" verify
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "/" "[/\\\\]" reference_pattern "${reference}")
if(NOT status EQUAL 0 OR NOT out MATCHES "reference results: [^\n]*${reference_pattern}, .*\nverified\n$")
  message(FATAL_ERROR "installed tovanhost verify: exit ${status}, expected 0 and verified:\n${out}${err}")
endif()
