# Runs tovanhost once and checks its exit status and output.  The script
# that includes this one sets:
#   run_tovanhost       a macro that runs the command, with ${redirect} among its arguments
#   command             the program and its arguments, one list item each, for messages
# Texts expected hold <SEMI> where the output holds ';' (a CMake list
# separator).
#   input               optional: a file given as standard input
#   expect_exit         the exit status
#   expect_stdout       optional: texts standard output must contain, literally
#   expect_stderr       optional: texts standard error must contain, literally
#   expect_not_stderr   optional: texts standard error must not contain
#   expect_stdout_file  optional: a file standard output must equal
#   expect_no_stderr    optional: TRUE when standard error must be empty
#   crlf_output         optional: TRUE where text output ends lines with CR LF (Windows)
#   source_dir          the sources: <COMMIT> in expected texts is the commit
#                       they are checked out at, as git says now
#   output_file         optional: a file the run writes, which must equal...
#   expect_output_file  ...this one, byte for byte

set(redirect "")
if(DEFINED input)
  set(redirect INPUT_FILE ${input})
endif()
if(DEFINED output_file)
  file(REMOVE "${output_file}")
endif()
# Wine turns the command line into UTF-16 by the locale's character set.
set(ENV{LC_ALL} C.UTF-8)
run_tovanhost()

if(crlf_output)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
endif()

set(failures "")
if(NOT status STREQUAL expect_exit)
  string(APPEND failures "exit status ${status}, expected ${expect_exit}\n")
endif()
set(commit "unknown")
find_program(GIT git)
if(GIT AND DEFINED source_dir)
  execute_process(COMMAND "${GIT}" -C "${source_dir}" rev-parse --verify HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
foreach(text IN LISTS expect_stdout)
  string(REPLACE "<SEMI>" ";" text "${text}")
  string(REPLACE "<COMMIT>" "${commit}" text "${text}")
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "standard output lacks: ${text}\n")
  endif()
endforeach()
foreach(text IN LISTS expect_stderr)
  string(REPLACE "<SEMI>" ";" text "${text}")
  string(FIND "${err}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "standard error lacks: ${text}\n")
  endif()
endforeach()
foreach(text IN LISTS expect_not_stderr)
  string(REPLACE "<SEMI>" ";" text "${text}")
  string(FIND "${err}" "${text}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "standard error holds: ${text}\n")
  endif()
endforeach()
if(DEFINED expect_stdout_file)
  file(READ "${expect_stdout_file}" expected)
  if(NOT out STREQUAL expected)
    string(APPEND failures "standard output differs from ${expect_stdout_file}\n")
  endif()
endif()
if(DEFINED output_file)
  if(NOT EXISTS "${output_file}")
    string(APPEND failures "${output_file} was not written\n")
  else()
    file(READ "${output_file}" written HEX)
    file(READ "${expect_output_file}" expected HEX)
    if(NOT written STREQUAL expected)
      string(APPEND failures "${output_file} differs from ${expect_output_file}\n")
    endif()
  endif()
endif()
if(expect_no_stderr AND NOT err STREQUAL "")
  string(APPEND failures "standard error is not empty\n")
endif()

if(NOT failures STREQUAL "")
  list(JOIN command " " shown)
  message(FATAL_ERROR "${shown}\n${failures}--- standard output:\n${out}--- standard error:\n${err}")
endif()
