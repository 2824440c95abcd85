# The time a build stands for, as cmake/build_date.cmake writes it:
# SOURCE_DATE_EPOCH when it is set, else the time of the commit the
# sources are at; for the linker in seconds, for the module's records as a
# date in UTC in the compiler's __DATE__ form, the day padded with a space.
# Run with -DSCRIPT=cmake/build_date.cmake -DWORK=empty-folder.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/repo")

function(expect_date name expected_date expected_epoch)
  set(dir "${WORK}/${name}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
                          ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/repo -DDIR=${dir} -P ${SCRIPT}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: build_date.cmake failed")
  endif()
  file(STRINGS "${dir}/tovan_build_date.h" line REGEX "^#define TOVAN_BUILD_DATE ")
  if(NOT line STREQUAL "#define TOVAN_BUILD_DATE \"${expected_date}\"")
    message(FATAL_ERROR "${name}: '${line}', expected the date \"${expected_date}\"")
  endif()
  file(READ "${dir}/source_date_epoch" epoch)
  if(NOT epoch STREQUAL "${expected_epoch}\n")
    message(FATAL_ERROR "${name}: source_date_epoch holds '${epoch}', expected ${expected_epoch}")
  endif()
endfunction()

# One second before midnight UTC: a local clock ahead of UTC would say the 4th.
expect_date(epoch_in_utc "Dec  3 2026" 1796342399 SOURCE_DATE_EPOCH=1796342399 TZ=Pacific/Kiritimati)
expect_date(epoch_new_year "Jan  1 2026" 1767225600 SOURCE_DATE_EPOCH=1767225600)

find_program(GIT git REQUIRED)
set(git ${GIT} -C ${WORK}/repo -c user.name=builder -c user.email=builder@example.invalid)
execute_process(COMMAND ${git} init -q)
execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=2025-11-20T12:00:00Z
                        ${git} commit -q --allow-empty -m "a commit of a known date"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not make a commit in ${WORK}/repo")
endif()
expect_date(commit_date "Nov 20 2025" 1763640000 --unset=SOURCE_DATE_EPOCH)
expect_date(epoch_before_commit "Dec  3 2026" 1796342399 SOURCE_DATE_EPOCH=1796342399)
