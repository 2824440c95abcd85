# Files that are not what a command expects to read: a device that never
# ends, a FIFO nobody writes, a folder, a file far larger than any the
# command reads.  verify refuses each at once (exit 3 for the module, 1
# for SHA256SUMS and the reference results), never hashing or reading
# forever nor waiting for a writer; table refuses a device and a folder
# but reads a FIFO, whose writer may come late, as it reads a pipe.  A
# run that does not end within its time limit is a failure (a hang), not
# a slow pass (Wine takes seconds to start a program).  On Windows the
# device is NUL and there are no FIFOs or links.  The script that runs
# this one sets:
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   windows    TRUE for the Windows build
#   tovanhost  the built program
#   module     the built module
#   reference  the built reference results
#   data       the tests' data folder
#   work       a folder of the test's own

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
unset(ENV{TOVANMOD_MODULE})

# The files each case names.
file(MAKE_DIRECTORY "${work}/folder")
file(WRITE "${work}/huge" "")
# A terabyte with no bytes on the disk (sparse): reading it whole or
# making room for it, rather than refusing it, fails or never ends.
execute_process(COMMAND truncate -s 1T "${work}/huge")
get_filename_component(module_name "${module}" NAME)
file(COPY "${module}" DESTINATION "${work}/sums_folder")
file(MAKE_DIRECTORY "${work}/sums_folder/SHA256SUMS")

# Each case: its name, the exit status, a regular expression for what it
# prints (standard output and error together), the command (sh) run with
# $RUN the emulator, $0 the program, $1 the module, $2 the reference
# results, $3 the work folder, $4 the tests' data folder.
if(windows)
  set(cases
    module_device 3 "'NUL': it is a character device, not a regular file\r?\n"
      [[$RUN "$0" verify --module NUL --reference "$2"]]
    reference_device 1 "reference results: NUL: it is a character device, not a regular file\r?\nNOT verified"
      [[$RUN "$0" verify --module "$1" --reference NUL]]
    reference_huge 1 "reference results: [^\n]*huge: it is larger than [0-9]+ bytes\r?\nNOT verified"
      [[$RUN "$0" verify --module "$1" --reference "$3/huge"]]
    sums_folder 1 "SHA256SUMS: it is a folder, not a regular file\r?\n.*NOT verified"
      [[$RUN "$0" verify --module "$3/sums_folder/tovanmod.so" --reference "$2"]]
    table_device 1 "^tovanhost: cannot open NUL: it is a character device, not a regular file or a pipe\r?\n$"
      [[$RUN "$0" table NUL]])
else()
  # FIFOs and links where Linux has them.
  execute_process(COMMAND mkfifo "${work}/fifo")
  # A module with SHA256SUMS beside it of the kind each case gives.
  foreach(sums fifo device huge)
    file(COPY "${module}" DESTINATION "${work}/sums_${sums}")
  endforeach()
  execute_process(COMMAND mkfifo "${work}/sums_fifo/SHA256SUMS")
  file(CREATE_LINK /dev/zero "${work}/sums_device/SHA256SUMS" SYMBOLIC)
  file(CREATE_LINK "${work}/huge" "${work}/sums_huge/SHA256SUMS" SYMBOLIC)
  # A module with the reference results beside it a device, found there.
  file(COPY "${module}" DESTINATION "${work}/reference_beside")
  file(CREATE_LINK /dev/zero "${work}/reference_beside/tovanmod-reference-results.txt" SYMBOLIC)

  set(cases
    module_device 3 "'/dev/zero': it is a character device, not a regular file\n"
      [["$0" verify --module /dev/zero --reference "$2"]]
    module_fifo 3 "fifo': it is a FIFO \\(named pipe\\), not a regular file\n"
      [["$0" verify --module "$3/fifo" --reference "$2"]]
    module_folder 3 "folder': it is a folder, not a regular file\n"
      [["$0" verify --module "$3/folder" --reference "$2"]]
    module_huge 3 "file hash: +cannot read [^\n]*huge\n.*huge': it is not a shared library\n"
      [["$0" verify --module "$3/huge" --reference "$2"]]
    reference_device 1 "reference results: /dev/zero: it is a character device, not a regular file\nNOT verified"
      [["$0" verify --module "$1" --reference /dev/zero]]
    reference_fifo 1 "reference results: [^\n]*fifo: it is a FIFO \\(named pipe\\), not a regular file\nNOT verified"
      [["$0" verify --module "$1" --reference "$3/fifo"]]
    reference_folder 1 "reference results: [^\n]*folder: it is a folder, not a regular file\nNOT verified"
      [["$0" verify --module "$1" --reference "$3/folder"]]
    reference_huge 1 "reference results: [^\n]*huge: it is larger than [0-9]+ bytes\nNOT verified"
      [["$0" verify --module "$1" --reference "$3/huge"]]
    reference_beside_the_module_a_device 1
      "reference results: [^\n]*reference-results.txt: it is a character device, not a regular file\nNOT verified"
      [["$0" verify --module "$3/reference_beside/tovanmod.so"]]
    sums_fifo 1 "SHA256SUMS: it is a FIFO \\(named pipe\\), not a regular file\n.*NOT verified"
      [["$0" verify --module "$3/sums_fifo/tovanmod.so" --reference "$2"]]
    sums_device 1 "SHA256SUMS: it is a character device, not a regular file\n.*NOT verified"
      [["$0" verify --module "$3/sums_device/tovanmod.so" --reference "$2"]]
    sums_folder 1 "SHA256SUMS: it is a folder, not a regular file\n.*NOT verified"
      [["$0" verify --module "$3/sums_folder/tovanmod.so" --reference "$2"]]
    sums_huge 1 "SHA256SUMS: it is larger than [0-9]+ bytes\n.*NOT verified"
      [["$0" verify --module "$3/sums_huge/tovanmod.so" --reference "$2"]]
    table_device 1 "^tovanhost: cannot open /dev/zero: it is a character device, not a regular file or a pipe\n$"
      [["$0" table /dev/zero]]
    table_fifo_read_as_a_pipe 0 "^a,b,LOGBETA,LOGBETA_status,LOGBETA_marked,BETA,BETA_status,BETA_marked\r?\n2,3,"
      [[printf 'a,b\n2,3\n' >"$3/fifo" & "$0" table "$3/fifo"]]
    table_fifo_whose_writer_comes_late 0 "\n2,3,-2.48490664978800[0-9]*,"
      [[(sleep 1 && printf 'a,b\n2,3\n' >"$3/fifo") & "$0" table "$3/fifo"]])
endif()

set(ENV{RUN} "${emulator}")
if(emulator)
  set(hang 300)
else()
  set(hang 20)
endif()
set(failures "")
while(cases)
  list(POP_FRONT cases name expect_exit expect command)
  string(REPLACE "tovanmod.so" "${module_name}" command "${command}")
  execute_process(COMMAND sh -c "${command}" "${tovanhost}" "${module}" "${reference}" "${work}" "${data}"
    TIMEOUT ${hang} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status MATCHES "timeout")
    string(APPEND failures "${name}: still running after ${hang} seconds\n")
  elseif(NOT status STREQUAL expect_exit)
    string(APPEND failures "${name}: exit ${status}, expected ${expect_exit}\n${out}${err}\n")
  elseif(NOT "${out}${err}" MATCHES "${expect}")
    string(APPEND failures "${name}: the output does not match ${expect}:\n${out}${err}\n")
  endif()
endwhile()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
