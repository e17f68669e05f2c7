# Import libraries, for programs that link against the DLL instead of
# looking its entry points up by name: libQuarnel64.dll.a, which the
# mingw-w64 linker writes beside the DLL, and Quarnel64.lib for MSVC's
# linker, made from the same export list by llvm-dlltool. Both ship in lib/.
find_program(QUARNEL_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(QUARNEL_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/Quarnel64.lib)
add_custom_command(OUTPUT ${QUARNEL_MSVC_IMPORT_LIBRARY}
    COMMAND ${QUARNEL_DLLTOOL} -m i386:x86-64 -d ${QUARNEL_EXPORT_LIST} -D Quarnel64.dll
            -l ${QUARNEL_MSVC_IMPORT_LIBRARY}
    DEPENDS ${QUARNEL_EXPORT_LIST}
    COMMENT "Making the MSVC import library Quarnel64.lib"
    VERBATIM)
add_custom_target(msvc_import_library ALL DEPENDS ${QUARNEL_MSVC_IMPORT_LIBRARY})
install(FILES $<TARGET_LINKER_FILE:Quarnel64> ${QUARNEL_MSVC_IMPORT_LIBRARY} DESTINATION lib
        COMPONENT runtime)
