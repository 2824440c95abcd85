# What cmake --install puts where (GNUInstallDirs):
#   bin/                  tovanhost
#   lib/tovanmod/         the module, on Linux; on Windows the DLL sits in
#                         bin/ beside tovanhost.exe, where a Windows host
#                         program's modules usually sit
#   share/doc/tovanmod/   README.md, LICENSE, abi.md
# lib/tovanmod/ is written out rather than taken from CMAKE_INSTALL_LIBDIR,
# which becomes lib/<multiarch> under /usr on Debian: tovanhost looks for
# its module in ../lib/tovanmod/ from its own folder.  The module's import
# library (mingw writes one) is not installed: nothing links the module.
include(GNUInstallDirs)

install(TARGETS tovanhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(TARGETS tovanmod
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)
else()
  install(TARGETS tovanmod LIBRARY DESTINATION lib/tovanmod)
endif()
install(FILES README.md LICENSE docs/abi.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The reference results tovanhost verify checks the module against, beside the module.
if(WIN32)
  install(FILES ${TOVAN_REFERENCE_RESULTS} DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(FILES ${TOVAN_REFERENCE_RESULTS} DESTINATION lib/tovanmod)
endif()
