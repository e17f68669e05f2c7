# Install rules and packages. On Windows everything a user drops in sits at
# the top of the zip, the DLL beside quarnel-host.exe as beside a host; on
# Linux the usual bin/, lib/, include/ and share/doc/ tree, where quarnel-host
# finds the module in ../lib.

if(WIN32)
    set(QUARNEL_INSTALL_BINDIR .)
    set(QUARNEL_INSTALL_LIBDIR .)
    set(QUARNEL_INSTALL_DOCDIR .)
else()
    set(QUARNEL_INSTALL_BINDIR bin)
    set(QUARNEL_INSTALL_LIBDIR lib)
    set(QUARNEL_INSTALL_DOCDIR share/doc/Quarnel64)
endif()

install(TARGETS Quarnel64
        RUNTIME DESTINATION ${QUARNEL_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${QUARNEL_INSTALL_LIBDIR})
install(TARGETS quarnel-host quarnel-tiles RUNTIME DESTINATION ${QUARNEL_INSTALL_BINDIR})
install(FILES include/quarnel64.h DESTINATION include)
install(FILES README.md DESTINATION ${QUARNEL_INSTALL_DOCDIR})
install(DIRECTORY examples docs DESTINATION ${QUARNEL_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME Quarnel64)
set(CPACK_PACKAGE_VENDOR Quarnel64)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quarnel64: UV tile splitting and file services for host scripts")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(QUARNEL_PACKAGE_SYSTEM win64)
else()
    set(CPACK_GENERATOR TGZ)
    set(QUARNEL_PACKAGE_SYSTEM linux-x86_64)
endif()
set(CPACK_PACKAGE_FILE_NAME Quarnel64-${PROJECT_VERSION}-${QUARNEL_PACKAGE_SYSTEM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
