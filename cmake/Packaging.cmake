# Install rules and packages. On Windows everything a user drops in sits at
# the top of the zip, the DLL beside quarnel-host.exe as beside a host; on
# Linux the usual bin/, lib/, include/ and share/doc/ tree, where quarnel-host
# finds the module in ../lib.
#
# Two components: `runtime` is what a user runs (stripped binaries, header,
# README, licence, notices, examples) and `symbols` the debug information
# split off the binaries, one NAME.debug beside each NAME, so that a crash
# address in a host can be symbolised without shipping it to everyone.

if(WIN32)
    set(QUARNEL_INSTALL_BINDIR .)
    set(QUARNEL_INSTALL_LIBDIR .)
    set(QUARNEL_INSTALL_DOCDIR .)
else()
    set(QUARNEL_INSTALL_BINDIR bin)
    set(QUARNEL_INSTALL_LIBDIR lib)
    set(QUARNEL_INSTALL_DOCDIR share/doc/Quarnel64)
endif()
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

# The programs shipped beside the module: add a new one here.
set(QUARNEL_SHIPPED_PROGRAMS quarnel-host quarnel-tiles quarnel-split quarnel-unpack quarnel-pack)

# quarnel_ship(TARGET DESTINATION): installs a stripped copy of the target's
# binary, with a debug link to NAME.debug, and NAME.debug in the symbols
# component. The copies are made after each link, so the build tree keeps
# its binaries whole for debugging and the tests.
set(QUARNEL_SHIP_DIR ${PROJECT_BINARY_DIR}/ship)
set(QUARNEL_SHIPPED_BINARIES "")
function(quarnel_ship target destination)
    set(name $<TARGET_FILE_NAME:${target}>)
    set(stripped ${QUARNEL_SHIP_DIR}/${name})
    add_custom_command(OUTPUT ${QUARNEL_SHIP_DIR}/${target}.stamp
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${stripped}.debug
        COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${target}>
        # The link names the file alone, so the debug file is found beside the binary.
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${name}.debug ${stripped}
        COMMAND ${CMAKE_COMMAND} -E touch ${QUARNEL_SHIP_DIR}/${target}.stamp
        DEPENDS ${target}
        WORKING_DIRECTORY ${QUARNEL_SHIP_DIR}
        COMMENT "Stripping ${target} for the packages"
        VERBATIM)
    add_custom_target(ship_${target} ALL DEPENDS ${QUARNEL_SHIP_DIR}/${target}.stamp)
    install(PROGRAMS ${stripped} DESTINATION ${destination} COMPONENT runtime)
    install(FILES ${stripped}.debug DESTINATION ${destination} COMPONENT symbols)
    set(QUARNEL_SHIPPED_BINARIES ${QUARNEL_SHIPPED_BINARIES} ${destination}/${name} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${QUARNEL_SHIP_DIR})

quarnel_ship(Quarnel64 ${QUARNEL_INSTALL_LIBDIR})
foreach(program IN LISTS QUARNEL_SHIPPED_PROGRAMS)
    quarnel_ship(${program} ${QUARNEL_INSTALL_BINDIR})
endforeach()

# Windows refuses unsigned binaries in places (Smart App Control blocks an
# unsigned DLL from loading), so with a certificate in the environment the
# package step signs the installed copies, after they are stripped and
# linked to their debug files:
#   QUARNEL_SIGN_PFX        a PKCS#12 file with the certificate and its key
#   QUARNEL_SIGN_PASSWORD   its password
#   QUARNEL_SIGN_TIMESTAMP  optional: a time-stamping server's URL
if(WIN32)
    install(CODE "
        set(binaries \"${QUARNEL_SHIPPED_BINARIES}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/SignBinaries.cmake\")"
        COMPONENT runtime)
endif()

install(FILES include/quarnel64.h DESTINATION include)
if(WIN32)
    include(cmake/ImportLibraries.cmake)
endif()
# The user's README, not the repository's (which is about building).
install(FILES docs/USING.md DESTINATION ${QUARNEL_INSTALL_DOCDIR} RENAME README.md)
install(FILES LICENSE THIRD-PARTY-NOTICES CHANGELOG.md DESTINATION ${QUARNEL_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${QUARNEL_INSTALL_DOCDIR})
# The Python module, importable from here (its release in _version.py, made
# by the build), and its wheel: the module with the programs but
# quarnel-host and the library inside, installed with `pip install` of the
# one file. A program added to QUARNEL_SHIPPED_PROGRAMS goes into it too.
set(QUARNEL_WHEEL_PROGRAMS ${QUARNEL_SHIPPED_PROGRAMS})
list(REMOVE_ITEM QUARNEL_WHEEL_PROGRAMS quarnel-host)
configure_file(python/quarnel64/_version.py.in ${PROJECT_BINARY_DIR}/python/quarnel64/_version.py
               @ONLY)
install(DIRECTORY python DESTINATION . PATTERN __pycache__ EXCLUDE PATTERN *.in EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/python/quarnel64/_version.py DESTINATION python/quarnel64)

# The wheel is made at install time from the installed module and binaries,
# so it carries them as shipped: stripped and, on Windows, signed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(wheel_binaries ${QUARNEL_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:Quarnel64>)
foreach(program IN LISTS QUARNEL_WHEEL_PROGRAMS)
    list(APPEND wheel_binaries ${QUARNEL_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>)
endforeach()
if(WIN32)
    set(wheel_platform --platform=win_amd64)
else()
    # The tag is read from the binaries: the newest glibc they need.
    set(wheel_platform --objdump=${CMAKE_OBJDUMP})
endif()
install(CODE "
    set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(binaries \"${wheel_binaries}\")
    list(TRANSFORM binaries PREPEND \"--binary=\${prefix}/\")
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_LIST_DIR}/make_wheel.py\"
                            \"--out=\${prefix}/python\" --version=${PROJECT_VERSION}
                            \"--module=\${prefix}/python/quarnel64\" \${binaries} ${wheel_platform}
                    COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT runtime)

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
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# One archive per component: the package, and the symbols archive whose
# files land beside the binaries when both are unpacked in one folder.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime symbols)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-symbols)
include(CPack)
