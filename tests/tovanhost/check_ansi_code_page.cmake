# A spreadsheet's ANSI export (no byte order mark, the system's code page)
# under Wine with a German and a Russian Windows setting: each file with
# no --encoding is read in the system's ANSI code page, found by column
# name, written back in it, and the messages say which encoding was used.
# The script that runs this one sets:
#   emulator   the program that runs tovanhost (Wine)
#   tovanhost  the built program
#   data       the tests' data folder
#   work       a folder of the test's own
# Wine takes the ANSI code page from LANG and LC_ALL, and reads the command
# line by the locale's character set (tools/install-deps.sh makes both).

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(failures "")
# Each case: the locale, the code page it has, the export, its columns.
set(cases
  de_DE.UTF-8 cp1252 ansi_cp1252 Länge Höhe
  ru_RU.UTF-8 cp1251 ansi_cp1251 Длина Высота)
while(cases)
  list(POP_FRONT cases locale code_page name a b)
  set(ENV{LANG} ${locale})
  set(ENV{LC_ALL} ${locale})
  execute_process(COMMAND ${emulator} "${tovanhost}" table -d [[;]] --decimal-comma --a ${a} --b ${b}
      "${data}/${name}.csv" -o "${work}/${name}.csv"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(APPEND failures "${locale}: ${name}.csv: exit ${status}:\n${out}${err}\n")
    continue()
  endif()
  string(FIND "${err}" "not UTF-8, so read as ${code_page}, the system's ANSI code page" at)
  if(at EQUAL -1)
    string(APPEND failures "${locale}: ${name}.csv: the messages do not name ${code_page}:\n${err}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${work}/${name}.csv" "${data}/${name}.expected.csv"
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    string(APPEND failures "${locale}: ${work}/${name}.csv differs from ${data}/${name}.expected.csv\n")
  endif()
endwhile()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
