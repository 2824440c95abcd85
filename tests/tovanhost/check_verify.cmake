# tovanhost verify on deployments made to fail one check each: the
# program, the module and the reference results are copied into a folder
# of the case's own, as a release archive holds them, with a SHA256SUMS
# written beside them, and then changed as the case says.  The folders
# have names no ANSI code page holds whole, as a user's download folder
# may ("C:\Users\Jürgen\Загрузки"): every file verify reads is found
# and read there.  The script that runs this one sets:
#   emulator    optional: the program that runs tovanhost (Wine, say)
#   tovanhost   the built program
#   module      the built module
#   reference   the built reference results
#   patcher     tests/tovanhost/patch_constant.py
#   work        a folder of the test's own
#   case        which deployment (below)
#   x87_log     TRUE where the module's log is the x87 unit's (the 32-bit targets)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/reference_results_seal.cmake)
get_filename_component(program_name "${tovanhost}" NAME)
get_filename_component(module_name "${module}" NAME)
get_filename_component(reference_name "${reference}" NAME)
set(folder "${work}/Jürgen/Загрузки/${case}")
file(REMOVE_RECURSE "${folder}")
file(COPY "${tovanhost}" "${module}" "${reference}" DESTINATION "${folder}")
# Wine turns the command line into UTF-16 by the locale's character set.
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{TOVANMOD_MODULE})

# SHA256SUMS for the module file as it is in the folder now.
function(write_sums)
  file(SHA256 "${folder}/${module_name}" hash)
  file(WRITE "${folder}/SHA256SUMS" "${hash}  ${module_name}\n")
endfunction()

# The reference results as recorded on another processor, with the result
# at field `index` (3 for LOGBETA's bits, 8 for BETA's) of the first
# `count` result lines one ulp up (a positive double's bits plus one).
function(recorded_elsewhere_one_ulp_up index count)
  file(READ "${folder}/${reference_name}" text)
  file(STRINGS "${folder}/${reference_name}" lines REGEX "^[0-9A-F]")
  math(EXPR last "${count} - 1")
  foreach(n RANGE ${last})
    list(GET lines ${n} line)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields ${index} bits)
    math(EXPR up "0x${bits} + 1" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${up}" 2 -1 up)
    string(TOUPPER "${up}" up)
    list(REMOVE_AT fields ${index})
    list(INSERT fields ${index} "${up}")
    string(REPLACE ";" " " changed "${fields}")
    string(REPLACE "${line}\n" "${changed}\n" text "${text}")
  endforeach()
  string(REGEX REPLACE "# processor: [^\n]*" "# processor: GenuineIntel, Another Processor, signature 000906EA"
         text "${text}")
  reference_results_seal(text)
  file(WRITE "${folder}/${reference_name}" "${text}")
endfunction()

# The reference results' header lines, less their last (the SHA-256 of
# the lines above), and the first two result lines: a copy broken off.
function(reference_cut_to_two_lines text_variable)
  file(STRINGS "${folder}/${reference_name}" kept_lines REGEX "^[^#]" LIMIT_COUNT 2)
  file(STRINGS "${folder}/${reference_name}" header_lines REGEX "^#")
  list(POP_BACK header_lines)
  list(APPEND header_lines ${kept_lines})
  list(JOIN header_lines "\n" text)
  set(${text_variable} "${text}\n" PARENT_SCOPE)
endfunction()

# The module alone in a folder of its own (as a host's administrator
# deploys the DLL), named to verify with --module; the program and the
# reference results stay where they are.
function(module_deployed_alone)
  file(MAKE_DIRECTORY "${folder}/Модули хоста")
  file(RENAME "${folder}/${module_name}" "${folder}/Модули хоста/${module_name}")
  set(options --module "Модули хоста/${module_name}" PARENT_SCOPE)
endfunction()

# One byte of the module's file header changed where no loader looks (the
# PE time stamp, the ELF flags of x86): it loads and computes as before.
function(change_header_byte path)
  execute_process(COMMAND /usr/bin/python3 -c [=[
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
if data[:2] == b'MZ':
    at = struct.unpack_from('<I', data, 0x3C)[0] + 8   # COFF header's TimeDateStamp
else:
    at = 48 if data[4] == 2 else 36                      # e_flags of ELF64, ELF32
data[at] ^= 0x01
open(path, 'wb').write(data)
]=] "${path}" RESULT_VARIABLE changed)
  if(NOT changed EQUAL 0)
    message(FATAL_ERROR "cannot change a header byte of ${path}")
  endif()
endfunction()

# The counts verify prints follow from the reference results: two calls
# a line, a line a pair and setting, eight settings.
file(STRINGS "${reference}" result_lines REGEX "^[0-9A-F]")
list(LENGTH result_lines lines)
math(EXPR calls "2 * ${lines}")
math(EXPR calls_at_one_setting "${calls} / 8")
math(EXPR calls_but_one "${calls} - 1")
math(EXPR calls_but_twelve "${calls} - 12")

set(options "")
set(expect_exit 0)
set(expect_stdout "")
if(case STREQUAL "release")
  # As released: every check passes, the hash included.
  write_sums()
  set(expect_stdout "file hash:         SHA-256 [0-9a-f]+, as [^\n]*SHA256SUMS says\n.*recorded settings: 8 settings, ${calls} calls: ${calls} as recorded, 0 differ\nverified\n$")
elseif(case STREQUAL "host_setting")
  # The lines recorded at the host's setting, again under that setting.
  write_sums()
  set(options --x87-precision 53 --rounding down)
  set(expect_stdout "host's setting:    down/53, ${calls_at_one_setting} calls: ${calls_at_one_setting} as recorded, 0 differ\nverified\n$")
elseif(case STREQUAL "host_setting_not_recorded")
  # Nothing is recorded at 24 bits: said, and the verdict stands on the rest.
  write_sums()
  set(options --x87-precision 24)
  set(expect_stdout "host's setting:    nearest/24, no results recorded at it: not checked\nverified\n$")
elseif(case STREQUAL "constant_changed")
  # One constant of the method changed, and SHA256SUMS made to match: only
  # the results can tell.
  execute_process(COMMAND /usr/bin/python3 "${patcher}" "${module}" "${folder}/${module_name}"
    RESULT_VARIABLE patched)
  if(NOT patched EQUAL 0)
    message(FATAL_ERROR "cannot patch ${module}")
  endif()
  write_sums()
  set(expect_exit 1)
  set(expect_stdout "file hash:         MISMATCH: ${module_name} is SHA-256 [0-9a-f]+, the reference results record [0-9a-f]+ and as [^\n]*SHA256SUMS says\n.*recorded settings: 8 settings, ${calls} calls: [0-9]+ as recorded, [1-9][0-9]* differ\nNOT verified: the module file is not the released one \\(its SHA-256 is not that of the module the reference results were made from\\): copy ${module_name} from the release archive again\nand [1-9][0-9]* of ${calls} calls differ from the reference results<SEMI> the first [0-9]+:\n  (LOGBETA|BETA)\\([^\n]*\\) under [a-z]+/[0-9]+ \\(line [0-9]+ of the reference results\\), differs in result[^\n]*:\n    a        = 0x[0-9A-F]+ \\([^)]+\\), b = 0x[0-9A-F]+ \\([^)]+\\)\n    expected 0x[0-9A-F]+ \\([^)]+\\), status 0, [^\n]*\n    got      0x[0-9A-F]+ \\([^)]+\\), status 0, ")
elseif(case STREQUAL "one_byte_longer")
  # The file has grown by a byte since SHA256SUMS was written: it still
  # loads and computes, and only the hash can tell.
  write_sums()
  file(APPEND "${folder}/${module_name}" "x")
  set(expect_exit 1)
  set(expect_stdout "file hash:         MISMATCH: ${module_name} is SHA-256 [0-9a-f]+, the reference results record [0-9a-f]+ and [^\n]*SHA256SUMS says [0-9a-f]+\n.*${calls} as recorded, 0 differ\nNOT verified: the module file is not the released one \\([^\n]*\\): copy ${module_name} from the release archive again\n$")
elseif(case STREQUAL "another_processor_beta")
  # Recorded on another processor, whose f2xm1 put one BETA result an ulp
  # away: tolerated, and said so.
  recorded_elsewhere_one_ulp_up(8 1)
  set(expect_stdout "\\(this is [^\n]*\\).*${calls_but_one} as recorded, 1 BETA 1 ulp away, 0 differ\nverified on another processor: BETA differs by 1 ulp on 1 of ${lines} calls \\(this processor's f2xm1\\)\n$")
elseif(case STREQUAL "another_processor_logbeta")
  # A LOGBETA one ulp away on another processor: where log is glibc's
  # (x86-64), a difference; where it is the x87 unit's (the 32-bit
  # targets), what that processor's fyl2x may do, tolerated while rare.
  recorded_elsewhere_one_ulp_up(3 1)
  if(x87_log)
    set(expect_stdout "${calls_but_one} as recorded, 0 BETA 1 ulp away, 1 moved by this processor's log, 0 differ\nverified on another processor: LOGBETA differs on 1 of ${lines} calls and BETA on 0 \\(this processor's fyl2x or fyl2xp1 rounds a logarithm the other way\\)\n  LOGBETA\\(")
  else()
    set(expect_exit 1)
    set(expect_stdout "NOT verified: 1 of ${calls} calls differ from the reference results \\(recorded on another processor<SEMI> this one's x87 fyl2x, fyl2xp1 or f2xm1 may round differently\\)<SEMI> the first 1:\n  LOGBETA\\(")
  endif()
elseif(case STREQUAL "another_processor_many_logbeta")
  # More LOGBETA results moved than another processor's log explains (one
  # call in 500): a difference on every target.
  recorded_elsewhere_one_ulp_up(3 12)
  set(expect_exit 1)
  set(expect_stdout "${calls_but_twelve} as recorded, 0 BETA 1 ulp away, 12 differ\nNOT verified: 12 of ${calls} calls differ from the reference results")
elseif(case STREQUAL "no_reference")
  write_sums()
  file(REMOVE "${folder}/${reference_name}")
  set(expect_exit 1)
  set(expect_stdout "file hash:         SHA-256 [0-9a-f]+, as [^\n]*SHA256SUMS says\n.*reference results: none found \\(looked at [^\n]*${reference_name}\\)\nNOT verified: could not tell whether it is the released module computing the released results: no usable reference results<SEMI> copy ${reference_name} from the release archive into [^\n]*Загрузки[/\\\\]no_reference[/\\\\] \\(beside the program\\) or beside the module, or name it with --reference FILE\n$")
elseif(case STREQUAL "module_alone")
  # The DLL alone in the host's folder, the program and the reference
  # results elsewhere, no SHA256SUMS: the hash is still compared, with the
  # one the reference results were made from.
  module_deployed_alone()
  set(expect_stdout "file hash:         SHA-256 [0-9a-f]+, as the reference results record\n.*reference results: [^\n]*Загрузки[/\\\\]module_alone[/\\\\]${reference_name}, ${lines} lines.*${calls} as recorded, 0 differ\nverified\n$")
elseif(case STREQUAL "module_alone_header_byte_changed")
  # Alone and changed in a byte no loader reads: it loads and computes as
  # released, and only the hash tells.
  module_deployed_alone()
  change_header_byte("${folder}/Модули хоста/${module_name}")
  set(expect_exit 1)
  set(expect_stdout "file hash:         MISMATCH: ${module_name} is SHA-256 [0-9a-f]+, the reference results record [0-9a-f]+\n.*${calls} as recorded, 0 differ\nNOT verified: the module file is not the released one \\([^\n]*\\): copy ${module_name} from the release archive again\n$")
elseif(case STREQUAL "reference_beside_module_first")
  # Reference results beside the module and beside the program: the ones
  # beside the module are read (those beside the program are damaged here).
  module_deployed_alone()
  file(COPY "${folder}/${reference_name}" DESTINATION "${folder}/Модули хоста")
  file(WRITE "${folder}/${reference_name}" "not reference results\n")
  set(expect_stdout "reference results: [^\n]*Модули хоста[/\\\\]${reference_name}, ${lines} lines.*\nverified\n$")
elseif(case STREQUAL "reference_cut_short")
  # The reference results cut to their first two result lines, as a copy
  # broken off: not taken for four calls that agree.
  write_sums()
  reference_cut_to_two_lines(text)
  file(WRITE "${folder}/${reference_name}" "${text}")
  set(expect_exit 1)
  set(expect_stdout "file hash:         SHA-256 [0-9a-f]+, as [^\n]*SHA256SUMS says\n.*reference results: [^\n]*${reference_name}: it is cut short or is not the release's: [^\n]*\nNOT verified: could not tell whether it is the released module computing the released results: no usable reference results<SEMI> copy ${reference_name} from the release archive into ")
elseif(case STREQUAL "reference_cut_and_resealed")
  # Cut short and sealed again: the count of result lines it names tells.
  write_sums()
  reference_cut_to_two_lines(text)
  reference_results_seal(text)
  file(WRITE "${folder}/${reference_name}" "${text}")
  set(expect_exit 1)
  set(expect_stdout "reference results: [^\n]*${reference_name}: it holds 2 result lines, not the ${lines} it names\nNOT verified: could not tell ")
elseif(case STREQUAL "reference_crlf")
  # The reference results with CR LF line ends, as a copy through a
  # Windows editor or git may leave them: the same lines, still whole.
  write_sums()
  file(READ "${folder}/${reference_name}" text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${folder}/${reference_name}" "${text}")
  set(expect_stdout "${calls} as recorded, 0 differ\nverified\n$")
elseif(case STREQUAL "reference_changed")
  # One result of the reference results changed, the seal left as it was.
  write_sums()
  file(READ "${folder}/${reference_name}" text)
  string(REGEX REPLACE "\n([0-9A-F]+ [0-9A-F]+ nearest/64 [0-9A-F]+ 0 0000 )20" "\n\\100" text "${text}")
  file(WRITE "${folder}/${reference_name}" "${text}")
  set(expect_exit 1)
  set(expect_stdout "reference results: [^\n]*${reference_name}: it has been changed since the release: [^\n]*\nNOT verified: could not tell ")
elseif(case STREQUAL "not_a_module")
  file(WRITE "${folder}/${module_name}" "not a module\n")
  set(expect_exit 3)
  set(expect_stdout "NOT verified: the module cannot be loaded\n$")
else()
  message(FATAL_ERROR "no case '${case}'")
endif()

execute_process(COMMAND ${emulator} "${folder}/${program_name}" verify ${options}
  WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "<SEMI>" ";" expect_stdout "${expect_stdout}")
set(failures "")
if(NOT status STREQUAL expect_exit)
  string(APPEND failures "exit status ${status}, expected ${expect_exit}\n")
endif()
if(NOT out MATCHES "${expect_stdout}")
  string(APPEND failures "standard output does not match: ${expect_stdout}\n")
endif()
if(failures)
  message(FATAL_ERROR "verify, ${case}:\n${failures}standard output:\n${out}standard error:\n${err}")
endif()
