# tovanhost as a user runs it: each test checks the exit status as well
# as the output.
set(data ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(module $<TARGET_FILE:tovanmod>)
# Commands in help and hints as the user's shell takes them: cmd.exe's
# double quotes and tovanhost.exe on Windows.
if(WIN32)
  set(program tovanhost.exe)
  set(q [=["]=])
else()
  set(program tovanhost)
  set(q ')
endif()

# ---- info ----
tovanhost_test(info_with_the_built_module
  ARGS info
  EXIT 0 NO_STDERR
  STDOUT "module:     tovanmod\n" "version:    ${PROJECT_VERSION}\n" "release:    tovanmod-${PROJECT_VERSION}\n"
         "build date: " "copyright:  ${TOVAN_COPYRIGHT_TEXT}\n"
         "functions:\n  LOGBETA   2 arguments\n  BETA      2 arguments\n"
         "host:       tovanhost ${PROJECT_VERSION}, commit <COMMIT>")
tovanhost_test(info_with_module_option
  ARGS info --module ${module}
  EXIT 0 NO_STDERR
  STDOUT "module:     tovanmod\n" "file:       ${module}\n")

# ---- eval: values ----
tovanhost_test(eval_values_read_back_exactly
  ARGS eval "LOGBETA(2, 3)" "BETA(0.5, 0.5)" "logbeta(1,1)" "BETA(2, 3)"
  EXIT 0 NO_STDERR
  STDOUT "LOGBETA(2, 3) = -2.4849066497880004\n" "BETA(0.5, 0.5) = 3.141592653589793\n"
         "logbeta(1,1) = 0\n" "BETA(2, 3) = 0.08333333333333333\n")
tovanhost_test(eval_reads_inf_hex_and_signs
  ARGS eval "LOGBETA(inf, 2)" "LOGBETA(+Infinity, 2)" "BETA(INF, 2)" "LOGBETA(0x1p-1, 0x1p-1)" "LOGBETA(+2, 3e0)"
  EXIT 0 NO_STDERR
  STDOUT "LOGBETA(inf, 2) = -inf\n" "LOGBETA(+Infinity, 2) = -inf\n" "BETA(INF, 2) = 0\n"
         "LOGBETA(0x1p-1, 0x1p-1) = 1.1447298858494002\n" "LOGBETA(+2, 3e0) = -2.4849066497880004\n")

# ---- eval: refusals are answers, not errors ----
tovanhost_test(eval_refusals_name_the_marked_argument
  ARGS eval "LOGBETA(-1, 2)" "BETA(2, NaN)" "LOGBETA(1, -0)" "BETA(1e-310, 2)" "LOGBETA(-inf, nan)"
  EXIT 0 NO_STDERR
  STDOUT "LOGBETA(-1, 2) refused: status 120836, argument 1 (a) is missing or not positive<SEMI> result = nan\n"
         "BETA(2, NaN) refused: status 120836, argument 2 (b) is missing or not positive<SEMI> result = nan\n"
         "LOGBETA(1, -0) refused: status 120836, argument 2 (b) is missing or not positive<SEMI> result = nan\n"
         "BETA(1e-310, 2) refused: status 120836, B(a, b) is beyond the double range<SEMI> result = nan\n"
         "LOGBETA(-inf, nan) refused: status 120836, argument 1 (a) is missing or not positive<SEMI> result = nan\n")
tovanhost_test(eval_refusal_stores_the_hosts_invalid_result
  ARGS eval --invalid-result -1.5 "LOGBETA(0, 2)" "BETA(2, 3)"
  EXIT 0 NO_STDERR
  STDOUT "LOGBETA(0, 2) refused: status 120836, argument 1 (a) is missing or not positive<SEMI> result = -1.5\n"
         "BETA(2, 3) = 0.08333333333333333\n")
tovanhost_test(eval_invalid_result_can_be_minus_infinity
  ARGS eval --invalid-result=-inf "BETA(1e-310, 2)"
  EXIT 0 NO_STDERR
  STDOUT "BETA(1e-310, 2) refused: status 120836, B(a, b) is beyond the double range<SEMI> result = -inf\n")

# ---- eval: errors ----
tovanhost_test(eval_unknown_function
  ARGS eval "GAMMA(2, 3)"
  EXIT 1
  STDERR "tovanhost: GAMMA(2, 3): the module has no function GAMMA (it has LOGBETA, BETA)\n")
tovanhost_test(eval_wrong_argument_count
  ARGS eval "LOGBETA(2)" "BETA(1, 2, 3)" "BETA()"
  EXIT 1
  STDERR "tovanhost: LOGBETA(2): LOGBETA takes 2 arguments, not 1\n"
         "tovanhost: BETA(1, 2, 3): BETA takes 2 arguments, not 3\n"
         "tovanhost: BETA(): BETA takes 2 arguments, not 0\n")
tovanhost_test(eval_unparsable_number
  ARGS eval "LOGBETA(2, three)" "LOGBETA(1e, 2)" "LOGBETA(, 2)" "LOGBETA(2 3, 4)"
  EXIT 1
  STDERR "tovanhost: LOGBETA(2, three): argument 2, 'three', is not a number\n"
         "tovanhost: LOGBETA(1e, 2): argument 1, '1e', is not a number\n"
         "tovanhost: LOGBETA(, 2): argument 1, '', is not a number\n"
         "tovanhost: LOGBETA(2 3, 4): argument 1, '2 3', is not a number\n")
tovanhost_test(eval_not_a_call
  ARGS eval "LOGBETA 2, 3" "(2, 3)" "LOGBETA(2, 3"
  EXIT 1
  STDERR "tovanhost: LOGBETA 2, 3: expected the arguments in parentheses"
         "tovanhost: (2, 3): expected a function name"
         "tovanhost: LOGBETA(2, 3: expected the arguments in parentheses")
tovanhost_test(eval_goes_on_after_a_bad_call
  ARGS eval "NOPE(1, 2)" "LOGBETA(2, 3)"
  EXIT 1
  STDOUT "LOGBETA(2, 3) = -2.4849066497880004\n"
  STDERR "tovanhost: NOPE(1, 2): the module has no function NOPE")

# ---- modules that are missing or are not modules ----
tovanhost_test(module_missing
  ARGS eval --module ${CMAKE_CURRENT_BINARY_DIR}/no-such-module.so "LOGBETA(2, 3)"
  EXIT 3
  STDERR "tovanhost: cannot load module '${CMAKE_CURRENT_BINARY_DIR}/no-such-module.so': ")
tovanhost_test(module_not_a_library
  ARGS info --module ${data}/not_a_module.txt
  EXIT 3
  STDERR "tovanhost: cannot load module '${data}/not_a_module.txt': ")
set(refusals
  no_entry "it exports no mcn_main"
  null_image "mcn_main returned no image information record"
  bad_marker "its image information record does not start with \"ZEP_Image_Information=\""
  bad_magic "its image information record has magic 0xDEADBEEF, not 0xB0BDEBED"
  null_module_list "its image information record has no module list"
  null_handler "its module record has no handler"
  handler_returns_null "its handler returned no function table (query 1)")
while(refusals)
  list(POP_FRONT refusals fake reason)
  set(path $<TARGET_FILE:fake_${fake}>)
  tovanhost_test(module_refused_${fake}
    ARGS info --module ${path}
    EXIT 3
    STDERR "tovanhost: '${path}' is not a function module: ${reason}\n")
endwhile()

# A module that crashes when loaded (a wild write in mcn_main): info and
# verify load it in a process of their own first, and name the crash.
if(WIN32)
  # An access violation on Windows; Wine running under qemu-user, as here,
  # is told of the fault without its kind and names an illegal instruction.
  set(wild_write "ended with an ")
else()
  set(wild_write "ended with a segmentation fault (SIGSEGV)")
endif()
foreach(command info verify)
  tovanhost_test(module_crash_${command}
    ARGS ${command} --module $<TARGET_FILE:fake_crash_in_main>
    EXIT 3
    STDERR "tovanhost: cannot load module '$<TARGET_FILE:fake_crash_in_main>': it is damaged: loading it in a process of its own ${wild_write}")
endforeach()

# ---- another module: the host goes by the module's own function table ----
tovanhost_test(other_module_info_and_eval
  ARGS eval --module $<TARGET_FILE:fake_half> "half(3)" "HALF(-0x1p-1074)" "LOGBETA(2, 3)"
  EXIT 1
  STDOUT "half(3) = 1.5\n" "HALF(-0x1p-1074) = -0\n"
  STDERR "tovanhost: LOGBETA(2, 3): the module has no function LOGBETA (it has HALF)\n")
tovanhost_test(other_module_table_needs_two_arguments
  ARGS table --module $<TARGET_FILE:fake_half> ${data}/pairs.csv
  EXIT 3
  STDERR "tovanhost: the module has no function of two arguments (it has HALF)\n")

# ---- table ----
tovanhost_test(table_good_rows
  ARGS table ${data}/pairs.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${data}/pairs.expected.csv)
tovanhost_test(table_from_standard_input
  ARGS table -
  INPUT ${data}/pairs.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${data}/pairs.expected.csv)
tovanhost_test(table_bad_lines_are_marked_and_the_rest_goes_on
  ARGS table ${data}/bad_lines.csv
  EXIT 1
  STDOUT_FILE ${data}/bad_lines.expected.csv
  STDERR "tovanhost: ${data}/bad_lines.csv:3: column a: 'abc' is not a number\n"
         "tovanhost: ${data}/bad_lines.csv:4: 2 fields where the header has 4\n"
         "tovanhost: ${data}/bad_lines.csv:5: text after the closing quote of a field\n"
         "tovanhost: ${data}/bad_lines.csv:10: a quote inside a field that does not start with one\n"
         "tovanhost: 4 of 9 lines could not be read\n")
tovanhost_test(table_header_without_column_a
  ARGS table -
  INPUT ${data}/no_column_a.csv
  EXIT 1
  STDERR "tovanhost: stdin:1: the header row names no column a (its columns: x, b)<SEMI> choose with --a and --b, by name or position\n")
tovanhost_test(table_missing_file
  ARGS table ${data}/no-such-file.csv
  EXIT 1
  STDERR "tovanhost: cannot open ${data}/no-such-file.csv: ")

# ---- the command line itself ----
tovanhost_test(usage_without_a_command
  EXIT 2
  STDERR "tovanhost: a command is needed: info, eval, table or verify (${program} --help)\n")
tovanhost_test(usage_unknown_command
  ARGS evaluate "LOGBETA(2, 3)"
  EXIT 2
  STDERR "tovanhost: unknown command 'evaluate'; the commands are info, eval, table and verify (${program} --help)\n")
tovanhost_test(usage_unknown_option
  ARGS eval --precision 53 "LOGBETA(2, 3)"
  EXIT 2
  STDERR "tovanhost: The following argument was not expected: --precision")
tovanhost_test(help_has_examples_and_exit_statuses
  ARGS --help
  EXIT 0 NO_STDERR
  STDOUT "${program} eval ${q}LOGBETA(2, 3)${q}"
         "Status, as eval shows it and a table writes it in NAME_status: 0, the value is\nthe function's<SEMI> 120836, the call was refused"
         "NAME_marked names it (a or b)" "Exit status: 0 every call answered")
tovanhost_test(version_of_host_and_module
  ARGS --version
  EXIT 0 NO_STDERR
  STDOUT "tovanhost ${PROJECT_VERSION}, commit <COMMIT>" "module:    tovanmod ${PROJECT_VERSION}, release tovanmod-${PROJECT_VERSION}, built "
         "MIT licence (see LICENSE)\n")
tovanhost_test(usage_bad_invalid_result
  ARGS eval --invalid-result twelve "LOGBETA(2, 3)"
  EXIT 2
  STDERR "tovanhost: --invalid-result: 'twelve' is not a number\n")

# ---- hostile input: each gets a clear error, its line number, and the rest goes on ----
tovanhost_test(table_malformed_rows_each_get_their_error
  ARGS table ${data}/malformed.csv
  EXIT 1
  STDOUT_FILE ${data}/malformed.expected.csv
  STDERR "tovanhost: ${data}/malformed.csv:3: 4 fields where the header has 3\n"
         "tovanhost: ${data}/malformed.csv:4: 1 field where the header has 3\n"
         "tovanhost: ${data}/malformed.csv:7: text after the closing quote of a field\n")
# A quote never closed costs its own line, and the lines after it are rows.
tovanhost_test(table_quote_left_open_at_the_end
  ARGS table ${data}/open_quote_at_end.csv
  EXIT 1
  STDOUT "2,3,-2.4849066497880004,0,,0.08333333333333333,0,\n"
         "\"\"\"2,3\",,,error: line 3: the quoted field opened on line 3 is not closed at the end of the input,,,"
         "4,5,-5.63478960316925,0,,0.0035714285714285696,0,\n"
  STDERR "tovanhost: ${data}/open_quote_at_end.csv:3: the quoted field opened on line 3 is not closed at the end of the input\n"
         "tovanhost: 1 of 3 lines could not be read\n")
# A row read over several lines: its message names them, and the summary
# counts lines.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/spanning_bad_row.csv "a,b\n\"2\n\",3,4\n2,3\n")
tovanhost_test(table_bad_row_over_several_lines
  ARGS table ${CMAKE_CURRENT_BINARY_DIR}/spanning_bad_row.csv
  EXIT 1
  STDERR "spanning_bad_row.csv:2-3: 3 fields where the header has 2\n"
         "tovanhost: 2 of 3 lines could not be read (1 row)\n")
tovanhost_test(table_numbers_in_every_spelling
  ARGS table ${data}/number_spellings.csv
  EXIT 1
  STDOUT_FILE ${data}/number_spellings.expected.csv
  STDERR "tovanhost: ${data}/number_spellings.csv:7: column b: 'infinit' is not a number\n"
         "tovanhost: ${data}/number_spellings.csv:13: column b: 'nan(1 2)' is not a number\n"
         "tovanhost: ${data}/number_spellings.csv:19: column b: '0x' is not a number\n"
         "tovanhost: ${data}/number_spellings.csv:20: column b: '0x1p' is not a number\n")
tovanhost_test(table_binary_bytes_are_shown_escaped
  ARGS table ${data}/binary_bytes.csv
  EXIT 1
  STDOUT "2,3,-2.4849066497880004,0,,0.08333333333333333,0,\n"
  STDERR "tovanhost: ${data}/binary_bytes.csv:2: column a: '1\\x002' is not a number\n"
         "tovanhost: ${data}/binary_bytes.csv:3: column a: '\\x1Bcreset' is not a number\n"
         "tovanhost: ${data}/binary_bytes.csv:4: column a: 'été' is not a number\n")
tovanhost_test(table_empty_file
  ARGS table ${data}/empty.csv
  EXIT 1
  STDERR "tovanhost: ${data}/empty.csv: empty, not even a header row\n")

# A line over the reader's bound of 1 MiB, and one of a million bytes
# within it: each is one line's error, shown cut short, and the row after
# them is still evaluated.
string(REPEAT "x" 1100000 overlong)
string(REPEAT "y" 1000000 megabyte)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/megabyte_lines.csv "a,b\n${overlong},2\n${megabyte},3\n2,3\n")
set(overlong "")
set(megabyte "")
tovanhost_test(table_megabyte_lines
  ARGS table ${CMAKE_CURRENT_BINARY_DIR}/megabyte_lines.csv
  EXIT 1
  STDOUT ",,,error: line 2: record longer than 1048576 bytes,,,"
         "... (1000000 bytes)' is not a number,\n2,3,-2.4849066497880004,0,,0.08333333333333333,0,\n"
  STDERR "megabyte_lines.csv:2: record longer than 1048576 bytes\n"
         "megabyte_lines.csv:3: column a: 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy... (1000000 bytes)' is not a number\n")

# ---- the host refuses the module memory: reported as the host's failure ----
foreach(query 1 2)
  if(query EQUAL 1)
    set(what "function table")
  else()
    set(what "callbacks")
  endif()
  tovanhost_test(allocation_refused_on_query_${query}
    ARGS eval --module ${module} --refuse-allocation ${query} "LOGBETA(2, 3)"
    EXIT 3
    STDERR "tovanhost: the module raised host error 1016 (word 0)\n"
           "tovanhost: cannot take on '${module}': the host's allocator refused the module "
           " bytes, so its handler returned no ${what} (query ${query}); it raised host error 1016 (word 0)\n")
endforeach()

# ---- files that are not modules at all ----
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty_module.so "")
tovanhost_test(module_empty_file
  ARGS info --module ${CMAKE_CURRENT_BINARY_DIR}/empty_module.so
  EXIT 3
  STDERR "tovanhost: cannot load module '${CMAKE_CURRENT_BINARY_DIR}/empty_module.so': ")
tovanhost_test(module_is_a_directory
  ARGS info --module ${data}
  EXIT 3
  STDERR "tovanhost: cannot load module '${data}': ")

# ---- standard input and output that cannot be used (POSIX shell) ----
# tovanhost_shell_test(NAME COMMAND REGEX): runs COMMAND with sh, $0 being
# tovanhost, $1 a good CSV file and $2 a file name of the test's own;
# what it prints must match REGEX.
function(tovanhost_shell_test name command regex)
  add_test(NAME tovanhost.${name} COMMAND sh -c "${command}" $<TARGET_FILE:tovanhost> ${data}/pairs.csv
    ${CMAKE_CURRENT_BINARY_DIR}/shell_${name})
  set_tests_properties(tovanhost.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}")
endfunction()
if(NOT WIN32)
  tovanhost_shell_test(table_stdin_closed [==["$0" table - <&- 2>&1 || echo "exit $?"]==]
    "^tovanhost: stdin: cannot be read: Bad file descriptor\nexit 1\n$")
  tovanhost_shell_test(table_directory_as_input [==["$0" table /tmp 2>&1 || echo "exit $?"]==]
    "^tovanhost: cannot open /tmp: it is a folder, not a regular file or a pipe\nexit 1\n$")
  tovanhost_shell_test(table_stdout_full [==["$0" table "$1" 2>&1 >/dev/full || echo "exit $?"]==]
    "^tovanhost: cannot write standard output: No space left on device\nexit 4\n$")
  # A reader that goes away ends the run the way Unix tools end: killed by
  # SIGPIPE, which the shell shows as 141, and nothing said.
  tovanhost_shell_test(table_reader_gone_ends_quietly
    [==[awk 'BEGIN { print "a,b"; for (i = 1; i <= 200000; i++) print i % 50 + 1 "," i % 7 + 1 }' >"$2.csv"
        ("$0" table "$2.csv" 2>"$2.err"; echo "exit $?" >"$2.status") | head -c 100 >/dev/null
        cat "$2.status" "$2.err"; rm -f "$2.csv" "$2.status" "$2.err"]==]
    "^exit 141\n$")
  tovanhost_shell_test(table_output_to_a_full_disk
    [==["$0" table "$1" -o /dev/full 2>&1 || echo "exit $?"]==]
    "exit 4\n$")
  # Memory that runs out anyway (here a 1 MiB row of 500 000 fields under
  # an address-space limit a small input runs within) ends the run with a
  # message and status 1, and no output file, temporary or not.  Not
  # under a sanitizer or an emulator, which need address space of their own.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    # Wide rows in memory bounded in bytes, not rows: 2500 rows of 2000
    # fields each, whose fields alone take 160 MB, within 60 MB of address
    # space, quoted (read record by record) and not (read as runs of lines).
    tovanhost_shell_test(table_wide_rows_in_bounded_memory
      [==[for quote in "" '"'; do
            awk -v q="$quote" 'BEGIN { printf "a,b"; for (i = 2; i < 2000; i++) printf ",c%d", i; print ""
              for (r = 0; r < 2500; r++) { printf "%d,%d", r % 9 + 1, r % 5 + 1
                for (i = 2; i < 2000; i++) printf ",%s%d%s", q, i % 10, q; print "" } }' >"$2.csv"
            (ulimit -v 60000; "$0" table -j 1 "$2.csv" >"$2.out" 2>&1; echo "exit $?")
            cut -c 1-2 "$2.out" | sort -u | wc -l
          done; rm -f "$2.csv" "$2.out"]==]
      "^exit 0\n *10\nexit 0\n *10\n$")
    tovanhost_shell_test(table_out_of_memory_leaves_no_file
      [==[awk 'BEGIN { print "a,b"; printf "1,2"; for (i = 0; i < 500000; i++) printf ",1"; print "" }' >"$2.csv"
          rm -f "$2".out*
          (ulimit -v 16000; "$0" table -j 1 "$1" -o "$2.small" && "$0" table -j 1 "$2.csv" -o "$2.out" 2>&1
           echo "exit $?")
          ls "$2".out* 2>/dev/null | wc -l; rm -f "$2.csv" "$2.small"]==]
      "^tovanhost: out of memory: the run stopped. .*shell_table_out_of_memory_leaves_no_file.out not written\nexit 1\n *0\n$")
  endif()
  # With SIGPIPE ignored the write fails with EPIPE instead: status 4,
  # and still nothing said.
  tovanhost_shell_test(table_reader_gone_with_sigpipe_ignored_ends_quietly
    [==[awk 'BEGIN { print "a,b"; for (i = 1; i <= 200000; i++) print i % 50 + 1 "," i % 7 + 1 }' >"$2.csv"
        (trap '' PIPE; "$0" table "$2.csv" 2>"$2.err"; echo "exit $?" >"$2.status") | head -c 100 >/dev/null
        cat "$2.status" "$2.err"; rm -f "$2.csv" "$2.status" "$2.err"]==]
    "^exit 4\n$")
  # Help and version are output too: lost, they are a failure.
  foreach(words IN ITEMS "--help" "--version" "table --help")
    string(REPLACE " " "_" name "${words}")
    string(REPLACE "-" "" name "${name}")
    tovanhost_shell_test(${name}_to_a_full_device "\"$0\" ${words} 2>&1 >/dev/full || echo \"exit $?\""
      "^tovanhost: cannot write standard output: No space left on device\nexit 4\n$")
  endforeach()
  # Module files the system loader must not be given: one cut short, one
  # of another machine (the header's machine field made aarch64's, 183),
  # a FIFO, which would block its open.
  set(cut_module [==[m=$(dirname "$0")/../tovanmod.so; head -c 3000 "$m" >"$2.so"]==])
  set(aarch64_module [==[m=$(dirname "$0")/../tovanmod.so; { head -c 18 "$m"; printf '\267\000'; tail -c +21 "$m"; } >"$2.so"]==])
  set(fifo_module [==[rm -f "$2.so"; mkfifo "$2.so"]==])
  set(cut_reason "it is truncated or damaged: segment [0-9]+ of [0-9]+ ends at byte [0-9]+, the file has 3000")
  set(aarch64_reason "it is a module for aarch64<SEMI> this (x86-64|i386) build of tovanhost loads (x86-64|i386) modules")
  set(fifo_reason "it is a FIFO \\(named pipe\\), not a regular file")
  foreach(kind IN ITEMS cut aarch64 fifo)
    string(REPLACE "<SEMI>" ";" reason "${${kind}_reason}")
    tovanhost_shell_test(module_file_${kind}_refused_before_loading
      "${${kind}_module}; \"$0\" info --module \"$2.so\" 2>&1; echo \"exit $?\"; rm -f \"$2.so\""
      "^tovanhost: cannot load module '[^']*': ${reason}\nexit 3\n$")
  endforeach()
  tovanhost_shell_test(eval_stdout_closed [==["$0" eval "LOGBETA(2, 3)" 2>&1 >&- || echo "exit $?"]==]
    "^tovanhost: cannot write standard output: Bad file descriptor\nexit 4\n$")
endif()

# ---- -o and -d: standard output by name, nothing by mistake ----
tovanhost_test(table_output_dash_is_standard_output
  ARGS table -o - ${data}/pairs.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${data}/pairs.expected.csv)
tovanhost_test(usage_empty_output_file
  ARGS table -o <EMPTY> ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: -o: the file name is empty (- for standard output)\n")
tovanhost_test(usage_empty_delimiter
  ARGS table -d <EMPTY> ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: -d: the delimiter is empty<SEMI> give one byte (${q}\\t${q} for a tab)\n")

# ---- where the module is found without --module ----
if(WIN32)
  set(windows TRUE)
else()
  set(windows FALSE)
endif()
add_test(NAME tovanhost.module_found_beside_installed_or_from_environment
  COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
    -Dmodule=${module} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/module_search -Dwindows=${windows}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_module_search.cmake)

# ---- real data: other column names, delimiters, missing values, no header ----
tovanhost_test(table_columns_by_name_with_a_delimiter
  ARGS table -d <SEMI> --a alpha --b beta ${data}/semicolon.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${data}/semicolon.expected.csv)
tovanhost_test(table_columns_by_position
  ARGS table --delimiter=<SEMI> --a 2 --b 3 ${data}/semicolon.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${data}/semicolon.expected.csv)
tovanhost_test(table_column_not_found_lists_the_header_and_suggests_a_delimiter
  ARGS table ${data}/semicolon.csv
  EXIT 1
  STDERR "tovanhost: ${data}/semicolon.csv:1: the header row names no column a (its columns: id<SEMI>alpha<SEMI>beta<SEMI>note)<SEMI> choose with --a and --b, by name or position<SEMI> the header holds '<SEMI>' but no comma: try -d ${q}<SEMI>${q}\n")
tovanhost_test(table_tabs_and_missing_values_of_ones_own
  ARGS table --tsv --a 2 --b BETA --na . --na NA ${data}/tabs.tsv
  EXIT 0 NO_STDERR
  STDOUT "id\talpha\tbeta\tLOGBETA\tLOGBETA_status\tLOGBETA_marked\tBETA\tBETA_status\tBETA_marked\n"
         "2\t.\t3\tnan\t120836\ta\tnan\t120836\ta\n" "3\tNA\t3\tnan\t120836\ta\tnan\t120836\ta\n")
# A spreadsheet's error cells are missing values, as the empty cell and NA
# are: refused and marked, exit 0.  --na adds a text to those; with
# --no-default-na they are texts like any other.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/error_cells.csv [=[a;b
#N/A;2
2;#DIV/0!
#WERT!;
#Н/Д; 
.;3
]=])
tovanhost_test(table_error_cells_are_missing_values
  ARGS table -d <SEMI> --functions BETA --na . ${CMAKE_CURRENT_BINARY_DIR}/error_cells.csv
  EXIT 0 NO_STDERR
  STDOUT "a<SEMI>b<SEMI>BETA<SEMI>BETA_status<SEMI>BETA_marked\n#N/A<SEMI>2<SEMI>nan<SEMI>120836<SEMI>a\n"
         "2<SEMI>#DIV/0!<SEMI>nan<SEMI>120836<SEMI>b\n#WERT!<SEMI><SEMI>nan<SEMI>120836<SEMI>a\n"
         "#Н/Д<SEMI> <SEMI>nan<SEMI>120836<SEMI>a\n.<SEMI>3<SEMI>nan<SEMI>120836<SEMI>a\n")
tovanhost_test(table_no_default_missing_texts
  ARGS table -d <SEMI> --functions BETA --no-default-na --na . ${CMAKE_CURRENT_BINARY_DIR}/error_cells.csv
  EXIT 1
  STDOUT ".<SEMI>3<SEMI>nan<SEMI>120836<SEMI>a\n"
  STDERR ":2: column a: '#N/A' is not a number\n" ":3: column b: '#DIV/0!' is not a number\n"
         ":4: column a: '#WERT!' is not a number\n" ":5: column a: '#Н/Д' is not a number\n"
         "tovanhost: 4 of 5 lines could not be read\n")
tovanhost_test(table_tab_delimiter_as_text
  ARGS table -d "\\t" --a alpha --b beta ${data}/tabs.tsv
  EXIT 1
  STDOUT "1\t2\t3\t-2.4849066497880004\t0\t\t0.08333333333333333\t0\t\n"
  STDERR "tovanhost: ${data}/tabs.tsv:3: column alpha: '.' is not a number\n"
         "tovanhost: 1 of 3 lines could not be read\n")
tovanhost_test(table_no_header_functions_chosen_in_order
  ARGS table --no-header --a 1 --b 2 --functions BETA,logbeta ${data}/no_header.csv
  EXIT 0 NO_STDERR
  STDOUT "2,3,x,0.08333333333333333,0,,-2.4849066497880004,0,\n0.5,0.5,y,3.141592653589793,0,,1.1447298858494002,0,\n")
# No silent ambiguity: a column choice that is both a name and another
# column's position is refused, naming both and how to say each (#N);
# a function named twice is refused; appended names that would repeat a
# column take a suffix.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/names_and_positions.csv "x,2,1,y,LOGBETA_status\n5,2,3,4,z\n")
set(names_and_positions ${CMAKE_CURRENT_BINARY_DIR}/names_and_positions.csv)
tovanhost_test(usage_column_both_a_name_and_a_position
  ARGS table --a 1 --b 2 --functions BETA ${names_and_positions}
  EXIT 2
  STDERR "tovanhost: --a 1 names column 3 and is also the position of column 1 (x): say which, --a ${q}#3${q} or --a ${q}#1${q}\n")
tovanhost_test(table_columns_by_hash_position
  ARGS table --a "#1" --b "#2" --functions BETA ${names_and_positions}
  EXIT 0 NO_STDERR
  STDOUT "x,2,1,y,LOGBETA_status,BETA,BETA_status,BETA_marked\n5,2,3,4,z,0.03333333333333333,0,\n")
tovanhost_test(table_appended_names_made_unique
  ARGS table --a 2 --b "#3" --functions logbeta,BETA ${names_and_positions}
  EXIT 0 NO_STDERR
  STDOUT "x,2,1,y,LOGBETA_status,LOGBETA_2,LOGBETA_2_status,LOGBETA_2_marked,BETA,BETA_status,BETA_marked\n")
tovanhost_test(usage_function_named_twice
  ARGS table --functions BETA,beta ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: --functions: BETA is named twice: each function's columns come once\n")
tovanhost_test(usage_no_header_needs_positions
  ARGS table --no-header ${data}/no_header.csv
  EXIT 2
  STDERR "tovanhost: --no-header: give the argument columns by position, --a 1 --b 2\n")
tovanhost_test(usage_unknown_function
  ARGS table --functions GAMMA ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: --functions: the module has no function GAMMA (it has LOGBETA, BETA)\n")
tovanhost_test(usage_delimiter_of_two_bytes
  ARGS table -d <SEMI><SEMI> ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: -d: the delimiter is one byte other than a quote or a line break, not '<SEMI><SEMI>'\n")
tovanhost_test(help_lists_testing_options_apart
  ARGS table --help
  EXIT 0 NO_STDERR
  STDOUT "Testing the module:\n  --refuse-allocation N" "${program} table -d ${q}<SEMI>${q} --a alpha --b beta"
         "\nMissing values: unless --no-default-na, a cell that is empty, spaces only, NA, or\n"
         "  #NAZWA? #LICZBA! #N/D! #ПУСТО! #ДЕЛ/0! #ЗНАЧ! #ССЫЛКА! #ИМЯ? #ЧИСЛО! #Н/Д\n")
# A file given with no command, as a file manager gives one dropped onto
# the program: the table command to type for it.
tovanhost_test(usage_a_file_without_a_command_gets_the_table_command
  ARGS ${data}/pairs.csv
  EXIT 2
  STDERR "tovanhost: the first argument names a file, not a command<SEMI> to add the functions' columns to its "
         "rows, type: ${program} table ${q}${data}/pairs.csv${q} -o ${q}${data}/pairs-results.csv${q}\n")

# Several inputs: one header, the rows of each in turn; an input whose
# header differs is refused, and the others are still read.
file(READ ${data}/pairs.expected.csv pairs_expected)
string(FIND "${pairs_expected}" "\n" header_end)
math(EXPR rows_start "${header_end} + 1")
string(SUBSTRING "${pairs_expected}" ${rows_start} -1 pairs_rows)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pairs_twice.expected.csv "${pairs_expected}${pairs_rows}")
tovanhost_test(table_several_inputs_one_header
  ARGS table ${data}/pairs.csv - 
  INPUT ${data}/pairs.csv
  EXIT 0 NO_STDERR
  STDOUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/pairs_twice.expected.csv)
tovanhost_test(table_input_with_another_header
  ARGS table ${data}/pairs.csv ${data}/bad_lines.csv ${data}/pairs.csv
  EXIT 1
  STDOUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/pairs_twice.expected.csv
  STDERR "tovanhost: ${data}/bad_lines.csv:1: its header row differs from the first input's; each input must have the same columns\n")

# Many bad lines: the first 20 shown, then one summary; --quiet shows the
# summary alone.
set(many_bad "a,b\n2,3\n")
foreach(i RANGE 1 30)
  string(APPEND many_bad "${i},x${i}\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/many_bad.csv "${many_bad}")
tovanhost_test(table_first_20_bad_lines_then_a_summary
  ARGS table ${CMAKE_CURRENT_BINARY_DIR}/many_bad.csv
  EXIT 1
  STDOUT "2,3,-2.4849066497880004,0,,0.08333333333333333,0,\n"
         "30,x30,,error: line 32: column b: 'x30' is not a number,,,error: line 32: column b: 'x30' is not a number,\n"
  STDERR "many_bad.csv:22: column b: 'x20' is not a number\ntovanhost: 30 of 31 lines could not be read; the first 20 are shown above\n"
  NOT_STDERR "x21")
tovanhost_test(table_quiet_shows_the_summary_alone
  ARGS table --quiet ${CMAKE_CURRENT_BINARY_DIR}/many_bad.csv
  EXIT 1
  STDERR "tovanhost: 30 of 31 lines could not be read\n"
  NOT_STDERR "x1")

# ---- loader messages in words ----
string(ASCII 127 del)
string(ASCII 1 one)
string(ASCII 2 two)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/elf32.so "${del}ELF${one}${one}${one}xxxxxxxxxxxxxxxxxxxxxxxxxxx")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/elf64.so "${del}ELF${two}${one}${one}xxxxxxxxxxxxxxxxxxxxxxxxxxx")
string(REPEAT "x" 100 filler)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows.dll "MZ${filler}")
# Each file, and why this build cannot load it.
if(WIN32)
  set(loader_files elf32.so)
  set(reason_elf32.so "it is a Linux shared library<SEMI> use the Linux build of tovanhost")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(loader_files elf32.so windows.dll)
  set(reason_elf32.so "it is a 32-bit module<SEMI> use the i386 build of tovanhost")
  set(reason_windows.dll "it is a Windows DLL<SEMI> this x86-64 build of tovanhost loads Linux shared libraries")
else()
  set(loader_files elf64.so windows.dll)
  set(reason_elf64.so "it is a 64-bit module<SEMI> use the x86-64 build of tovanhost")
  set(reason_windows.dll "it is a Windows DLL<SEMI> this i386 build of tovanhost loads Linux shared libraries")
endif()
foreach(file IN LISTS loader_files)
  tovanhost_test(module_${file}_explained
    ARGS info --module ${CMAKE_CURRENT_BINARY_DIR}/${file}
    EXIT 3
    STDERR "tovanhost: cannot load module '${CMAKE_CURRENT_BINARY_DIR}/${file}': ${reason_${file}}\n")
endforeach()
if(WIN32)
  # The system's own message, its placeholders filled in.
  tovanhost_test(module_not_a_dll_in_the_systems_words
    ARGS info --module ${CMAKE_CURRENT_BINARY_DIR}/windows.dll
    EXIT 3
    STDERR "tovanhost: cannot load module '${CMAKE_CURRENT_BINARY_DIR}/windows.dll': "
    NOT_STDERR "%1")
endif()
tovanhost_test(module_empty_path
  ARGS info --module <EMPTY>
  EXIT 3
  STDERR "tovanhost: cannot load module '': the path is empty\n")

# ---- the floating-point setting of a host, on every calling thread ----
# Each setting's calls must give the module's own results under it
# (fp_settings.tsv, checked against the module called directly).
file(STRINGS ${data}/fp_settings.tsv fp_rows REGEX "^[0-9]")
set(fp_settings "")
foreach(row IN LISTS fp_rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 precision)
  list(GET fields 1 rounding)
  list(GET fields 2 call)
  list(GET fields 4 text)
  set(setting ${precision}_${rounding})
  if(NOT setting IN_LIST fp_settings)
    list(APPEND fp_settings ${setting})
  endif()
  list(APPEND fp_calls_${setting} "${call}")
  list(APPEND fp_expected_${setting} "${call} = ${text}\n")
endforeach()
foreach(setting IN LISTS fp_settings)
  string(REPLACE "_" ";" parts ${setting})
  list(GET parts 0 precision)
  list(GET parts 1 rounding)
  tovanhost_test(eval_at_${precision}_bits_rounding_${rounding}
    ARGS eval --x87-precision ${precision} --rounding ${rounding} ${fp_calls_${setting}}
    EXIT 0 NO_STDERR
    STDOUT ${fp_expected_${setting}})
endforeach()
tovanhost_test(info_shows_the_setting_calls_are_made_under
  ARGS info --x87-precision 53 --rounding down
  EXIT 0 NO_STDERR
  STDOUT "calls made under: x87 control word 0x067F, MXCSR 0x3F80 (set for the calls)\n"
         "  x87: 53-bit precision, round down, exceptions masked\n  SSE: round down, exceptions masked\n")
tovanhost_test(usage_precision_of_another_width
  ARGS eval --x87-precision 80 "LOGBETA(2, 3)"
  EXIT 2
  STDERR "tovanhost: --x87-precision: 80 not in {24,53,64}")

# ---- how the program is built ----
# Fortified calls need the optimiser, and are left out under the
# sanitizers, whose interceptors they would bypass; the -O0 and sanitizer
# builds have the rest.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR WIN32)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(fortified OFF)
  else()
    set(fortified ON)
  endif()
  add_test(NAME tovanhost.built_hardened
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tovanhost> -DREADELF=${CMAKE_READELF} -DOBJDUMP=${CMAKE_OBJDUMP}
      -DFORTIFIED=${fortified} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.cmake)
endif()

# ---- scripts: -o, --jobs ----
set(output_file_parts whole whole_or_not_at_all kept keeps_what_the_user_had)
while(output_file_parts)
  list(POP_FRONT output_file_parts part name)
  add_test(NAME tovanhost.table_output_file_${name}
    COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
      -Ddata=${data} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/output_file_${part} -Dwindows=${windows} -Dpart=${part}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_output_file.cmake)
endwhile()
# Resident memory as the system counts it, on the build machine's own
# program only (an emulator's would be counted with it), and not under
# the sanitizers, whose allocator keeps freed memory in quarantine and
# takes no malloc settings.
if(NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME tovanhost.table_wide_rows_memory_given_back
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_wide_rows_memory.py $<TARGET_FILE:tovanhost>
      ${PROJECT_SOURCE_DIR}/bench ${CMAKE_CURRENT_BINARY_DIR}/wide_rows)
endif()
add_test(NAME tovanhost.table_same_bytes_for_any_number_of_jobs
  COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
    -Dwork=${CMAKE_CURRENT_BINARY_DIR}/jobs
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_jobs.cmake)

# ---- a spreadsheet's export and back: the output keeps the input's byte
# order mark and CR LF, numbers have a decimal comma both ways, and file
# and column names lie outside any ANSI code page (Wine included) ----
set(spreadsheet ${CMAKE_CURRENT_BINARY_DIR}/spreadsheet)
file(MAKE_DIRECTORY ${spreadsheet})
# Each case: its name, the output it writes, the output expected (in
# data/), and its arguments joined by '|'.
set(round_trips
  export_with_bom_crlf_and_decimal_commas "результат.csv" "Messwerte März.expected.csv"
    "table|-d|<SEMI>|--decimal-comma|--a|Länge|--b|Höhe|${data}/Messwerte März.csv"
  crlf_kept_without_a_bom "crlf.csv" "crlf.expected.csv" "table|${data}/crlf.csv"
  cr_alone_kept "cr.csv" "cr.expected.csv" "table|${data}/cr.csv"
  ansi_cp1252_declared "ansi_cp1252.csv" "ansi_cp1252.expected.csv"
    "table|--encoding|cp1252|-d|<SEMI>|--decimal-comma|--a|Länge|--b|Höhe|${data}/ansi_cp1252.csv"
  ansi_cp1251_declared "ansi_cp1251.csv" "ansi_cp1251.expected.csv"
    "table|--encoding|CP1251|-d|<SEMI>|--decimal-comma|--a|Длина|--b|Высота|${data}/ansi_cp1251.csv"
  iso8859_15_with_cr_alone "iso8859_15_cr.csv" "iso8859_15_cr.expected.csv"
    "table|--encoding|iso-8859-15|-d|<SEMI>|--decimal-comma|--a|Länge|--b|Höhe|${data}/iso8859_15_cr.csv"
  unicode_text_utf16le_bom_tabs_crlf "unicode_text.txt" "unicode_text_utf16le.expected.txt"
    "table|--tsv|--decimal-comma|--a|Länge|--b|Höhe|${data}/unicode_text_utf16le.txt"
  utf16be_bom_lf "utf16be.csv" "utf16be_bom_lf.expected.csv"
    "table|-d|<SEMI>|--decimal-comma|--a|Длина|--b|Высота|${data}/utf16be_bom_lf.csv"
  sep_line_sets_the_delimiter_and_is_kept "sep.csv" "sep.expected.csv" "table|${data}/sep.csv"
  sep_line_agrees_with_d "sep_d.csv" "sep.expected.csv" "table|-d|<SEMI>|${data}/sep.csv"
  decimal_comma_takes_semicolons_unless_told "semicolons.csv" "Messwerte März.expected.csv"
    "table|--decimal-comma|--a|Länge|--b|Höhe|${data}/Messwerte März.csv"
  decimal_comma_with_a_sep_line "sep_decimal_comma.csv" "sep_decimal_comma.expected.csv"
    "table|--decimal-comma|${data}/sep.csv"
  bom_kept_with_lf "bom.csv" "bom.expected.csv" "table|-j|1|${data}/bom.csv")
while(round_trips)
  list(POP_FRONT round_trips name written expected args)
  string(REPLACE "|" ";" args "${args}")
  tovanhost_test(table_round_trip_${name}
    ARGS ${args} -o "${spreadsheet}/${written}"
    EXIT 0 NO_STDERR
    OUTPUT_FILE "${spreadsheet}/${written}" "${data}/${expected}")
endwhile()
# Valid files as Python's csv module writes them read as it reads them.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME tovanhost.table_reads_what_python_csv_writes
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_against_python_csv.py $<TARGET_FILE:tovanhost>
      ${CMAKE_CURRENT_BINARY_DIR}/python_csv)
endif()
add_test(NAME tovanhost.unicode_folder_module_input_output_and_columns
  COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
    -Dmodule=${module} -Dreference=${TOVAN_REFERENCE_RESULTS} -Ddata=${data}
    -Dwork=${CMAKE_CURRENT_BINARY_DIR}/unicode_folder
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_unicode_folder.cmake)
# Bytes invalid in the encoding: an error naming the line, nothing written.
# (Windows takes cp1252's 0x81 as U+0081; UTF-8 is strict everywhere.)
if(NOT WIN32)
  tovanhost_test(table_byte_invalid_in_the_declared_encoding
    ARGS table --encoding cp1252 -d <SEMI> --decimal-comma --a Länge --b Höhe ${data}/ansi_cp1252_bad_byte.csv
    EXIT 1
    STDOUT_FILE ${data}/empty.csv
    STDERR "tovanhost: ${data}/ansi_cp1252_bad_byte.csv: cannot be read: line 3: its bytes 0x81 0x0D 0x0A are not valid cp1252\n")
endif()
tovanhost_test(table_byte_invalid_in_declared_utf8
  ARGS table --encoding UTF-8 -d <SEMI> ${data}/ansi_cp1252_bad_byte.csv
  EXIT 1
  STDOUT_FILE ${data}/empty.csv
  STDERR "tovanhost: ${data}/ansi_cp1252_bad_byte.csv: cannot be read: line 1: its bytes 0xE4 0x6E 0x67 0x65 are not UTF-8\n")
if(WIN32)
  add_test(NAME tovanhost.table_ansi_export_in_the_systems_code_page
    COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
      -Ddata=${data} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/ansi_code_page
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_ansi_code_page.cmake)
endif()
tovanhost_test(table_encoding_unknown
  ARGS table --encoding klingon ${data}/ansi_cp1252.csv
  EXIT 2
  STDERR "tovanhost: --encoding: no encoding named 'klingon' is known here")
if(NOT WIN32)
  # Text that is not UTF-8, without --encoding: refused on Linux, naming
  # the encoding problem, the line and --encoding.
  tovanhost_test(table_ansi_export_refused_without_encoding
    ARGS table -d <SEMI> --decimal-comma --a Länge --b Höhe ${data}/ansi_cp1252.csv
    EXIT 1
    STDOUT_FILE ${data}/empty.csv
    STDERR "tovanhost: ${data}/ansi_cp1252.csv: cannot be read: line 1: its bytes 0xE4 0x6E 0x67 0x65 are not UTF-8<SEMI> name the file's encoding with --encoding")
endif()
tovanhost_test(table_sep_line_against_another_d
  ARGS table -d , ${data}/sep.csv
  EXIT 2
  STDERR "tovanhost: ${data}/sep.csv: its first line sep=<SEMI> names the delimiter '<SEMI>', where -d names ','\n")
tovanhost_test(table_sep_line_against_the_first_inputs_delimiter
  ARGS table ${data}/crlf.csv ${data}/sep.csv
  EXIT 2
  STDERR "tovanhost: ${data}/sep.csv: its first line sep=<SEMI> names the delimiter '<SEMI>', where the first input's is ','\n")
tovanhost_test(table_decimal_comma_refuses_points_and_thousands_separators
  ARGS table -d <SEMI> --decimal-comma ${data}/decimal_comma.csv
  EXIT 1
  STDOUT "6<SEMI>0,125<SEMI>8<SEMI>1,7664287541275012<SEMI>0<SEMI><SEMI>5,849924493857141<SEMI>0<SEMI>\n"
  STDERR ":2: column b: '1.5' is not a number: with --decimal-comma a '.' is not read"
         ":3: column a: '1.234,5' is not a number: thousands separators ('.') are not read\n"
         ":4: column a: '1 234,5' is not a number: thousands separators (a space) are not read\n"
         ":5: column a: '1 234,5' is not a number: thousands separators (a no-break space) are not read\n"
         ":6: column b: '1,5,3' is not a number\n")
tovanhost_test(table_decimal_comma_suggested
  ARGS table -d <SEMI> ${data}/decimal_comma.csv
  EXIT 1
  STDERR ":2: column a: '2,5' is not a number: a decimal comma is read with --decimal-comma"
         ":3: column a: '1.234,5' is not a number: thousands separators (',') are not read\n")
tovanhost_test(usage_decimal_comma_needs_another_delimiter
  ARGS table -d , --decimal-comma ${data}/decimal_comma.csv
  EXIT 2
  STDERR "tovanhost: --decimal-comma needs a delimiter other than ',', which would cut its numbers in two")
tovanhost_test(table_decimal_comma_refuses_a_sep_line_naming_a_comma
  ARGS table --decimal-comma ${data}/sep_comma.csv
  EXIT 2
  STDERR "tovanhost: ${data}/sep_comma.csv: its first line sep=, names the delimiter ',', which would cut numbers "
         "with a decimal comma in two: leave out --decimal-comma\n")

# ---- files of a kind a command does not read: refused at once, never
# read forever or waited on; a FIFO read by table as a pipe ----
add_test(NAME tovanhost.files_of_every_kind
  COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dwindows=${WIN32}
    -Dtovanhost=$<TARGET_FILE:tovanhost> -Dmodule=${module} -Dreference=${TOVAN_REFERENCE_RESULTS} -Ddata=${data}
    -Dwork=${CMAKE_CURRENT_BINARY_DIR}/file_kinds -P ${CMAKE_CURRENT_SOURCE_DIR}/check_file_kinds.cmake)
set_tests_properties(tovanhost.files_of_every_kind PROPERTIES TIMEOUT 900)

# ---- verify: one deployment per verdict, and per check that can fail ----
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(x87_log TRUE)
else()
  set(x87_log FALSE)
endif()
foreach(case release host_setting host_setting_not_recorded constant_changed one_byte_longer
             another_processor_beta another_processor_logbeta another_processor_many_logbeta no_reference
             module_alone module_alone_header_byte_changed reference_beside_module_first reference_cut_short
             reference_cut_and_resealed reference_crlf reference_changed not_a_module)
  add_test(NAME tovanhost.verify_${case}
    COMMAND ${CMAKE_COMMAND} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}" -Dtovanhost=$<TARGET_FILE:tovanhost>
      -Dmodule=${module} -Dreference=${TOVAN_REFERENCE_RESULTS}
      -Dpatcher=${CMAKE_CURRENT_SOURCE_DIR}/patch_constant.py -Dwork=${CMAKE_CURRENT_BINARY_DIR}/verify
      -Dcase=${case} -Dx87_log=${x87_log} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_verify.cmake)
endforeach()
