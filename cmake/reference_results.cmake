# Each target's table of expected results (the 32-bit targets share one),
# and the release's reference results taken from it.
#
# The x86-64 builds go through glibc's SSE log, the 32-bit ones through
# the x87 unit's fyl2x and fyl2xp1 (glibc's i386 log, mingw-w64's in the
# DLL), so x86-64 has a table of its own in tests/expected_results/ and
# the two 32-bit targets share one (make expected-results).  The i386
# module and the DLL answer alike by construction: the same sources
# compiled for the same processor (i686, SSE2 for the argument checks,
# the x87 unit for the rest) with the same rounding points, the same form
# of log, and the same processor under them wherever both run (qemu-user's
# here, as the table's processor line says: Wine's 32-bit loader runs under
# it too).  Should they ever part, the DLL's test against this table says
# where.
#
# The reference results, tovanmod-reference-results.txt, are every eighth
# argument pair of the target's table under all eight of its settings:
# what `tovanhost verify` calls the module on where it is deployed, with
# the SHA-256 of the module they are for, which verify compares the
# module file with.  They are written beside the module in the build
# tree, shipped in the release archive and installed beside the module,
# where tovanhost looks for them.
if(WIN32)
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results_32bit.txt)
  set(TOVAN_REFERENCE_TARGET "Windows i686 (tovanmod.dll)")
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results_32bit.txt)
  set(TOVAN_REFERENCE_TARGET "Linux i386 (tovanmod.so)")
else()
  set(TOVAN_EXPECTED_RESULTS_TABLE ${PROJECT_SOURCE_DIR}/tests/expected_results/expected_results.txt)
  set(TOVAN_REFERENCE_TARGET "Linux x86-64 (tovanmod.so)")
endif()

set(TOVAN_REFERENCE_RESULTS ${CMAKE_BINARY_DIR}/tovanmod-reference-results.txt)
add_custom_command(OUTPUT ${TOVAN_REFERENCE_RESULTS}
  COMMAND ${CMAKE_COMMAND} -D table=${TOVAN_EXPECTED_RESULTS_TABLE} -D module=$<TARGET_FILE:tovanmod>
    -D output=${TOVAN_REFERENCE_RESULTS}
    -D "target=${TOVAN_REFERENCE_TARGET}" -D version=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/select_reference_results.cmake
  DEPENDS ${TOVAN_EXPECTED_RESULTS_TABLE} tovanmod ${PROJECT_SOURCE_DIR}/cmake/select_reference_results.cmake
    ${PROJECT_SOURCE_DIR}/cmake/reference_results_seal.cmake
  COMMENT "Reference results for tovanhost verify"
  VERBATIM)
add_custom_target(tovan_reference_results ALL DEPENDS ${TOVAN_REFERENCE_RESULTS})
