# Writes the time the build stands for, which is SOURCE_DATE_EPOCH when the
# builder sets it, else the time of the commit SOURCE_DIR is checked out
# at, else now: two builds of one commit then agree whenever they run.
#  - DIR/tovan_build_date.h defines TOVAN_BUILD_DATE, the date the module's
#    records show, in UTC and in the form of the compiler's __DATE__
#    ("Dec  4 2026");
#  - DIR/source_date_epoch holds the time in seconds since 1970, for the
#    linker (cmake/link_at_source_date.sh);
#  - DIR/tovan_source_commit.h defines TOVAN_SOURCE_COMMIT, the commit
#    SOURCE_DIR is checked out at ("unknown" outside a git checkout, with
#    " with local changes" after it when files differ from the commit),
#    which tovanhost names, and DIR/source_commit holds it, for the
#    release archives: the same for every clone of one commit.
# Each file is rewritten only when its content changes, so that a rebuild
# recompiles nothing, and replaced at once, so that a link running at the
# same time never reads half a file.
#
#   cmake -DSOURCE_DIR=... -DDIR=... -P build_date.cmake
find_program(GIT git)
set(commit "unknown")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify HEAD
    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(commit "${head}")
    # Tracked files only: a build tree inside the checkout is not a change.
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND NOT changes STREQUAL "")
      string(APPEND commit " with local changes")
    endif()
  endif()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    endif()
  endif()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP now "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${now}")
endif()

# string(TIMESTAMP) itself honours SOURCE_DATE_EPOCH.  Month names are
# spelled here, not by the locale.
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${month} - 1")
list(GET months ${month_index} month_name)
string(REGEX REPLACE "^0" " " day "${day}")

function(write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}.new" "${content}")
  file(RENAME "${file}.new" "${file}")
endfunction()

write_if_changed("${DIR}/tovan_build_date.h"
  "// Written by cmake/build_date.cmake.\n#define TOVAN_BUILD_DATE \"${month_name} ${day} ${year}\"\n")
write_if_changed("${DIR}/source_date_epoch" "$ENV{SOURCE_DATE_EPOCH}\n")
write_if_changed("${DIR}/tovan_source_commit.h"
  "// Written by cmake/build_date.cmake.\n#define TOVAN_SOURCE_COMMIT \"${commit}\"\n")
write_if_changed("${DIR}/source_commit" "${commit}\n")
