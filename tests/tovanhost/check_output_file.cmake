# tovanhost table -o FILE: the file appears only when the run has written
# it whole, replacing what was there; a run that fails leaves what was
# there untouched, and no temporary file behind.  The script that runs
# this one sets:
#   emulator   optional: the program that runs tovanhost (Wine, say)
#   tovanhost  the program
#   data       the folder of test inputs
#   work       a folder of the test's own
#   windows    TRUE for the Windows build (no links, signals or shell there;
#              Ctrl+C instead)
#   part       "whole": the file written whole or not at all; "kept": what
#              the user had kept (inputs without rows, a read-only file,
#              names at the limit, devices, the shell's descriptors)

file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(failures "")

# run(NAME EXIT arg...): runs tovanhost table with the args.
function(run name expect_exit)
  execute_process(COMMAND ${emulator} ${tovanhost} table ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expect_exit)
    string(APPEND failures "${name}: exit ${status}, expected ${expect_exit}\n${err}")
  endif()
  if(NOT out STREQUAL "")
    string(APPEND failures "${name}: standard output is not empty\n")
  endif()
  file(GLOB left "${work}/*.tmp*")
  if(left)
    string(APPEND failures "${name}: temporary files left: ${left}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
  set(last_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_content name file expected)
  file(READ "${file}" content)
  if(NOT content STREQUAL expected)
    string(APPEND failures "${name}: ${file} holds something else\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

file(READ "${data}/pairs.expected.csv" expected)
file(READ "${data}/bad_lines.expected.csv" bad_expected)

if(part STREQUAL "whole")
  # A good run writes the file, over one that was there.
  file(WRITE "${work}/out.csv" "old\n")
  run(good 0 -o "${work}/out.csv" "${data}/pairs.csv")
  expect_content(good "${work}/out.csv" "${expected}")

  # No module: nothing written, the old file stays.
  file(WRITE "${work}/kept.csv" "old\n")
  run(no_module 3 --module "${work}/none.so" -o "${work}/kept.csv" "${data}/pairs.csv")
  expect_content(no_module "${work}/kept.csv" "old\n")

  # An input that cannot be read: the output would lack its rows.
  run(unreadable_input 1 -o "${work}/kept.csv" "${data}/pairs.csv" "${work}/no-such-input.csv")
  expect_content(unreadable_input "${work}/kept.csv" "old\n")
  if(NOT last_err MATCHES "kept.csv not written: an input could not be read to its end")
    string(APPEND failures "unreadable_input: no word of the file not written:\n${last_err}")
  endif()

  # A folder that does not exist: the output cannot be written.
  run(no_folder 4 -o "${work}/no-such-folder/out.csv" "${data}/pairs.csv")
  if(NOT last_err MATCHES "^tovanhost: cannot create a file beside ${work}/no-such-folder/out.csv: ")
    string(APPEND failures "no_folder: ${last_err}")
  endif()

  # Bad lines are data: the file is written whole, with their errors in it.
  run(bad_lines 1 -o "${work}/bad.csv" "${data}/bad_lines.csv")
  expect_content(bad_lines "${work}/bad.csv" "${bad_expected}")

  if(NOT windows)
    # The file put in place has the permissions of the one it replaces;
    # a new one those of any new file.
    function(expect_mode name file expected)
      execute_process(COMMAND stat -c %a "${file}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT mode STREQUAL expected)
        string(APPEND failures "${name}: ${file} has mode ${mode}, expected ${expected}\n")
        set(failures "${failures}" PARENT_SCOPE)
      endif()
    endfunction()
    file(WRITE "${work}/any_new_file" "")
    execute_process(COMMAND stat -c %a "${work}/any_new_file" OUTPUT_VARIABLE new_mode OUTPUT_STRIP_TRAILING_WHITESPACE)
    run(new_file_mode 0 -o "${work}/new.csv" "${data}/pairs.csv")
    expect_mode(new_file_mode "${work}/new.csv" "${new_mode}")
    foreach(mode IN ITEMS 600 640 755)
      file(WRITE "${work}/mode${mode}.csv" "old\n")
      execute_process(COMMAND chmod ${mode} "${work}/mode${mode}.csv")
      run(replaced_mode_${mode} 0 -o "${work}/mode${mode}.csv" "${data}/pairs.csv")
      expect_mode(replaced_mode_${mode} "${work}/mode${mode}.csv" ${mode})
      expect_content(replaced_mode_${mode} "${work}/mode${mode}.csv" "${expected}")
    endforeach()

    # A symbolic link: its target is replaced, the link stays a link.
    file(MAKE_DIRECTORY "${work}/real")
    file(WRITE "${work}/real/target.csv" "old\n")
    file(CREATE_LINK "real/target.csv" "${work}/link.csv" SYMBOLIC)
    run(through_a_link 0 -o "${work}/link.csv" "${data}/pairs.csv")
    expect_content(through_a_link "${work}/real/target.csv" "${expected}")
    if(NOT IS_SYMLINK "${work}/link.csv")
      string(APPEND failures "through_a_link: link.csv is no longer a link\n")
    endif()
    file(GLOB left "${work}/real/*.tmp*")
    if(left)
      string(APPEND failures "through_a_link: temporary files left: ${left}\n")
    endif()

    # A signal to a run still reading (its input a pipe that stays open):
    # the target as it was, no temporary file.
    foreach(signal IN ITEMS INT TERM HUP PIPE QUIT)
      file(WRITE "${work}/signalled.csv" "old\n")
      execute_process(COMMAND sleep 3
        COMMAND timeout -s ${signal} 1 ${emulator} ${tovanhost} table - -o "${work}/signalled.csv"
        RESULTS_VARIABLE statuses ERROR_VARIABLE err)
      list(GET statuses 1 status)
      if(NOT status EQUAL 124)
        string(APPEND failures "SIG${signal}: exit ${status}, expected 124 (timeout's signal)\n${err}")
      endif()
      expect_content(SIG${signal} "${work}/signalled.csv" "old\n")
      file(GLOB left "${work}/*.tmp*")
      if(left)
        string(APPEND failures "SIG${signal}: temporary files left: ${left}\n")
      endif()
    endforeach()
  endif()

  if(windows)
    # Ctrl+C typed at a run still reading from its console, once its
    # temporary file is there: the target as it was, nothing beside it.
    # Wine gives a console only to a program on a terminal (script's).
    file(WRITE "${work}/interrupted.csv" "old\n")
    string(JOIN " " run_in_console ${emulator} ${tovanhost} table - -o "${work}/interrupted.csv")
    execute_process(
      COMMAND sh -c "for i in $(seq 300); do ls '${work}'/*.tmp* >/dev/null 2>&1 && break; sleep 0.2; done
                     ls '${work}'/*.tmp* >/dev/null 2>&1 || echo 'no temporary file seen' >&2
                     printf '\\003'
                     for i in $(seq 150); do ls '${work}'/*.tmp* >/dev/null 2>&1 || break; sleep 0.2; done"
      COMMAND script -qec "${run_in_console}" /dev/null
      TIMEOUT 120 RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT statuses MATCHES "^[0-9]+;[0-9]+$" OR err MATCHES "no temporary file seen")
      string(APPEND failures "ctrl_c: ${statuses}\n${err}")
    endif()
    expect_content(ctrl_c "${work}/interrupted.csv" "old\n")
    file(GLOB left "${work}/*.tmp*")
    if(left)
      string(APPEND failures "ctrl_c: temporary files left: ${left}\n")
    endif()
  endif()
endif()

if(part STREQUAL "kept")
  file(WRITE "${work}/kept.csv" "old\n")
  # An input without even a header row (empty, or a byte order mark alone):
  # the file would lose what the user had for nothing.
  execute_process(COMMAND printf "\\357\\273\\277" OUTPUT_FILE "${work}/bom_only.csv")
  foreach(input IN ITEMS "${data}/empty.csv" "${work}/bom_only.csv")
    get_filename_component(input_name "${input}" NAME_WE)
    run(${input_name}_input 1 -o "${work}/kept.csv" "${input}")
    expect_content(${input_name}_input "${work}/kept.csv" "old\n")
    if(NOT last_err MATCHES "kept.csv not written: an input is empty")
      string(APPEND failures "${input_name}_input: no word of the file not written:\n${last_err}")
    endif()
  endforeach()

  # A file its owner may not write (on Windows, the read-only attribute,
  # which Wine reads from the mode): refused, exit 4, left as it is.
  file(WRITE "${work}/read_only.csv" "old\n")
  file(CHMOD "${work}/read_only.csv" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
  run(read_only 4 -o "${work}/read_only.csv" "${data}/pairs.csv")
  expect_content(read_only "${work}/read_only.csv" "old\n")
  if(NOT last_err MATCHES "read_only.csv is read-only")
    string(APPEND failures "read_only: ${last_err}")
  endif()

  # A name of 245 bytes: written, its temporary file's name cut to fit.
  string(REPEAT "n" 241 long_name)
  run(long_name 0 -o "${work}/${long_name}.csv" "${data}/pairs.csv")
  expect_content(long_name "${work}/${long_name}.csv" "${expected}")

  if(windows)
    # The null device is written, not replaced by a file.
    run(null_device 0 -o NUL "${data}/pairs.csv")
    run(null_device_any_case 0 -o nul "${data}/pairs.csv")
  endif()

  if(NOT windows)
    # The shell's own descriptors: -o /dev/stdout writes after what the
    # shell wrote to the file and into a pipe; with standard error closed
    # the messages do not land in the output file.
    function(run_shell name script expect_exit)
      execute_process(COMMAND sh -c "${script}" sh ${emulator} ${tovanhost}
        RESULT_VARIABLE status ERROR_VARIABLE err)
      if(NOT status STREQUAL expect_exit)
        string(APPEND failures "${name}: exit ${status}, expected ${expect_exit}\n${err}")
        set(failures "${failures}" PARENT_SCOPE)
      endif()
    endfunction()
    run_shell(dev_stdout_after_the_shell
      "{ echo shell; \"$@\" table -o /dev/stdout '${data}/pairs.csv'; } > '${work}/shell.csv'" 0)
    expect_content(dev_stdout_after_the_shell "${work}/shell.csv" "shell\n${expected}")
    run_shell(dev_stdout_into_a_pipe "\"$@\" table -o /dev/stdout '${data}/pairs.csv' | cat > '${work}/piped.csv'" 0)
    expect_content(dev_stdout_into_a_pipe "${work}/piped.csv" "${expected}")
    run_shell(stderr_closed "\"$@\" table -o '${work}/no_stderr.csv' '${data}/bad_lines.csv' 2>&-" 1)
    expect_content(stderr_closed "${work}/no_stderr.csv" "${bad_expected}")

    # A loop of symbolic links: an error, not a file in their place.
    file(CREATE_LINK "loop_b" "${work}/loop_a" SYMBOLIC)
    file(CREATE_LINK "loop_a" "${work}/loop_b" SYMBOLIC)
    run(link_loop 4 -o "${work}/loop_a" "${data}/pairs.csv")
    if(NOT IS_SYMLINK "${work}/loop_a" OR NOT last_err MATCHES "loop_a: Too many levels of symbolic links")
      string(APPEND failures "link_loop: ${last_err}")
    endif()

  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
