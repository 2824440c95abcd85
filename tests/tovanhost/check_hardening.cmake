# tovanhost is built hardened, as the distribution builds its programs:
#  - Linux: a position-independent executable (ELF type DYN, FLAGS_1 PIE),
#    full RELRO (a GNU_RELRO segment, and immediate binding: BIND_NOW in
#    FLAGS or NOW in FLAGS_1), a stack protector (it calls
#    __stack_chk_fail) and fortified C library calls (some __*_chk);
#  - Windows: ASLR and DEP, DYNAMIC_BASE and NX_COMPAT among the image's
#    DllCharacteristics.
# Run with -DPROGRAM=file -DREADELF=readelf -DOBJDUMP=objdump, and -DFORTIFIED=OFF
# where the build leaves _FORTIFY_SOURCE out (under the sanitizers).
set(failures "")
if(PROGRAM MATCHES "\\.exe$")
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  # objdump lists each flag on a line of its own after DllCharacteristics
  # (older ones spell it IMAGE_DLL_CHARACTERISTICS_...).
  foreach(flag IN ITEMS DYNAMIC_BASE NX_COMPAT)
    if(NOT headers MATCHES "\n[ \t]+(IMAGE_DLL_CHARACTERISTICS_)?${flag}\n")
      string(APPEND failures "${PROGRAM} lacks ${flag}\n")
    endif()
  endforeach()
else()
  execute_process(COMMAND "${READELF}" -hlW "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  execute_process(COMMAND "${READELF}" -dW "${PROGRAM}" OUTPUT_VARIABLE dynamic)
  execute_process(COMMAND "${READELF}" -W --dyn-syms "${PROGRAM}" OUTPUT_VARIABLE symbols)
  if(NOT headers MATCHES "Type: +DYN" OR NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* PIE")
    string(APPEND failures "${PROGRAM} is not a position-independent executable\n")
  endif()
  if(NOT headers MATCHES "GNU_RELRO")
    string(APPEND failures "${PROGRAM} has no GNU_RELRO segment\n")
  endif()
  if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
    string(APPEND failures "${PROGRAM} does not bind immediately (no BIND_NOW or NOW): partial RELRO\n")
  endif()
  if(NOT symbols MATCHES "__stack_chk_fail")
    string(APPEND failures "${PROGRAM} calls no __stack_chk_fail: built without a stack protector\n")
  endif()
  if(FORTIFIED AND NOT symbols MATCHES " __[a-z_]+_chk(@|\n)")
    string(APPEND failures "${PROGRAM} calls no fortified __*_chk function: built without _FORTIFY_SOURCE\n")
  endif()
endif()
if(NOT rc EQUAL 0)
  string(APPEND failures "cannot read the headers of ${PROGRAM}\n")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${PROGRAM}: hardened")
