# cmake -D table=TABLE -D module=MODULE -D output=FILE -D target=TEXT -D version=X.Y.Z
#       -P select_reference_results.cmake
#
# Writes the reference results: the table's header lines, the SHA-256 of
# the module they are for and the count of their result lines, then every
# eighth argument pair of the table with the lines of all its settings
# (a pair's settings are consecutive lines with the same two arguments),
# and last the SHA-256 of all the lines above (reference_results_seal.cmake).
# An eighth keeps the file small and verify quick under emulation, and
# still holds pairs of every region, of the edge grid and of the points
# where the method branches, since the table lists each group in turn.
include(${CMAKE_CURRENT_LIST_DIR}/reference_results_seal.cmake)
file(STRINGS ${table} lines)
set(header "# Reference results of tovanmod ${version} for ${target}, checked by tovanhost verify:\n")
string(APPEND header "# every eighth argument pair of its table of expected results, under each setting.\n")
set(body "")
set(previous_pair "")
set(pair_index -1)
set(kept_lines 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    string(APPEND header "${line}\n")
    continue()
  endif()
  string(SUBSTRING "${line}" 0 33 pair)
  if(NOT pair STREQUAL previous_pair)
    math(EXPR pair_index "${pair_index} + 1")
    set(previous_pair "${pair}")
  endif()
  math(EXPR kept "${pair_index} % 8")
  if(kept EQUAL 0)
    string(APPEND body "${line}\n")
    math(EXPR kept_lines "${kept_lines} + 1")
  endif()
endforeach()
file(SHA256 ${module} module_hash)
string(APPEND header "# module SHA-256: ${module_hash}\n# result lines: ${kept_lines}\n")
set(text "${header}${body}")
reference_results_seal(text)
file(WRITE ${output} "${text}")
