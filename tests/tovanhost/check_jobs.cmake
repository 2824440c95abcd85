# tovanhost table gives the same bytes and status for any number of
# threads, and each thread calls the module under the setting asked for.
# The input has good rows, refusals, missing values, bad lines and quoted
# fields spread over many batches.  The script that runs this one sets:
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   tovanhost  the program
#   work       a folder of the test's own

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(rows "id,a,b,note\n")
foreach(i RANGE 1 12000)
  math(EXPR kind "${i} % 13")
  math(EXPR a "${i} % 97 + 1")
  math(EXPR b "${i} % 89")
  if(kind EQUAL 0)
    string(APPEND rows "${i},NA,${b}.25,missing\n")
  elseif(kind EQUAL 5)
    string(APPEND rows "${i},${a},oops,bad\n")
  elseif(kind EQUAL 7)
    string(APPEND rows "${i},\"${a}.5\",${b}e2,\"quoted, \"\"note\"\"\"\n")
  else()
    string(APPEND rows "${i},${a}.${b},0.${a}${b},\n")
  endif()
endforeach()
file(WRITE "${work}/rows.csv" "${rows}")

set(failures "")
# run(NAME arg...): output to NAME.csv, status to the variable NAME.
function(run name)
  execute_process(COMMAND ${emulator} ${tovanhost} table --quiet ${ARGN} "${work}/rows.csv"
    RESULT_VARIABLE status OUTPUT_FILE "${work}/${name}.csv" ERROR_VARIABLE err)
  set(${name} "${status}" PARENT_SCOPE)
endfunction()
function(same name reference)
  file(SHA256 "${work}/${name}.csv" got)
  file(SHA256 "${work}/${reference}.csv" want)
  if(NOT got STREQUAL want OR NOT ${name} STREQUAL ${reference})
    string(APPEND failures "${name}: output or status (${${name}}) differs from ${reference}'s (${${reference}})\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

run(jobs1 --jobs 1)
foreach(jobs 2 3 8)
  run(jobs${jobs} --jobs ${jobs})
  same(jobs${jobs} jobs1)
endforeach()
run(default)
same(default jobs1)
if(NOT jobs1 STREQUAL "1")
  string(APPEND failures "exit status ${jobs1}, expected 1 for the bad lines\n")
endif()

# A host's setting, on every thread: the same for one thread as for five,
# and not the output of the process's own setting.
run(setting1 --jobs 1 --x87-precision 53 --rounding up)
run(setting5 --jobs 5 --x87-precision 53 --rounding up)
same(setting5 setting1)
file(SHA256 "${work}/setting1.csv" with_setting)
file(SHA256 "${work}/jobs1.csv" without)
if(with_setting STREQUAL without)
  string(APPEND failures "53 bits rounding up gives what the process's own setting gives\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
