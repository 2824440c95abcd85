# A user's download unpacked in a folder whose name no ANSI code page
# holds whole (Cyrillic and German letters): tovanhost there finds the
# module beside it, and turns a spreadsheet's export with such names into
# a file named in Cyrillic, with its byte order mark, CR LF and decimal
# commas; verify there reads SHA256SUMS and the reference results beside
# the module and says "verified".  The script that runs this one sets:
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   tovanhost  the built program
#   module     the built module
#   reference  the built reference results
#   data       the tests' data folder
#   work       a folder of the test's own

get_filename_component(program_name "${tovanhost}" NAME)
get_filename_component(module_name "${module}" NAME)
set(folder "${work}/Загрузки Jürgen")
file(REMOVE_RECURSE "${work}")
file(COPY "${tovanhost}" "${module}" "${reference}" "${data}/Messwerte März.csv" DESTINATION "${folder}")
file(SHA256 "${module}" hash)
file(WRITE "${folder}/SHA256SUMS" "${hash}  ${module_name}\n")
# Wine turns the command line into UTF-16 by the locale's character set.
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{TOVANMOD_MODULE})

set(failures "")
execute_process(COMMAND ${emulator} "${folder}/${program_name}" info
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "file: +[^\n]*Загрузки Jürgen[/\\\\]${module_name}\r?\n")
  string(APPEND failures "info: exit ${status}, not the module beside the program:\n${out}${err}\n")
endif()

execute_process(COMMAND ${emulator} "${folder}/${program_name}" table -d [[;]] --decimal-comma --a Länge --b Höhe
    "Messwerte März.csv" -o "результат.csv"
  WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  string(APPEND failures "table: exit ${status}:\n${out}${err}\n")
elseif(NOT EXISTS "${folder}/результат.csv")
  string(APPEND failures "table: no результат.csv in ${folder}\n")
else()
  file(READ "${folder}/результат.csv" written HEX)
  file(READ "${data}/Messwerte März.expected.csv" expected HEX)
  if(NOT written STREQUAL expected)
    string(APPEND failures "table: результат.csv differs from Messwerte März.expected.csv\n")
  endif()
endif()

execute_process(COMMAND ${emulator} "${folder}/${program_name}" verify
  WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "file hash: +SHA-256 ${hash}, as [^\n]*SHA256SUMS says\r?\n.*\r?\nverified\r?\n$")
  string(APPEND failures "verify: exit ${status}:\n${out}${err}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
