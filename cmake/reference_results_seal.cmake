# reference_results_seal(TEXT_VARIABLE): appends to the text of reference
# results their last line, the SHA-256 of the lines above it, each ended
# by LF, which tovanhost verify checks (tovanhost/reference_results.cpp),
# so that a file cut short or changed is not taken for the release's.
# A seal already there is dropped first.
function(reference_results_seal text_variable)
  set(text "${${text_variable}}")
  string(REGEX REPLACE "# SHA-256 of the lines above: [0-9a-f]*\n$" "" text "${text}")
  string(SHA256 hash "${text}")
  set(${text_variable} "${text}# SHA-256 of the lines above: ${hash}\n" PARENT_SCOPE)
endfunction()
