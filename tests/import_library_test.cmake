cmake_policy(SET CMP0007 NEW)
# The C example of the user's README, linked against the mingw-w64 import
# library with every warning an error, as C and as C++, and run beside the
# DLL; and the MSVC import library naming every export.
#   -DUSING=<docs/USING.md> -DINCLUDE=<include folder> -DMINGW_IMPORT=<libQuarnel64.dll.a>
#   -DMSVC_IMPORT=<Quarnel64.lib> -DDLL=<Quarnel64.dll> -DCC=... -DCXX=... -DNM=<llvm-nm>
#   -DEXPORTS=<names> -DEMULATOR=<wrapper> -DSCRATCH=<folder>
function(fail)
    string(JOIN "" message ${ARGN})
    message(FATAL_ERROR "${message}")
endfunction()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

# The example is the indented block that starts with "/* example.c" and runs
# to the first blank line.
file(READ "${USING}" using)
if(NOT using MATCHES "\n(    /\\* example\\.c[^\n]*\n(    [^\n]*\n)+)\n")
    fail("docs/USING.md has no example.c block")
endif()
string(REGEX REPLACE "(^|\n)    " "\\1" example "${CMAKE_MATCH_1}")
file(WRITE "${SCRATCH}/example.c" "${example}")
file(WRITE "${SCRATCH}/example.cpp" "${example}")
file(COPY "${DLL}" DESTINATION "${SCRATCH}")

foreach(language c cpp)
    if(language STREQUAL "c")
        set(compiler ${CC})
    else()
        set(compiler ${CXX})
    endif()
    execute_process(COMMAND ${compiler} -Wall -Wextra -Werror -I "${INCLUDE}"
                            example.${language} "${MINGW_IMPORT}" -o example-${language}.exe
                    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        fail("the example does not build as ${language}:\n${out}")
    endif()
    execute_process(COMMAND ${EMULATOR} "${SCRATCH}/example-${language}.exe"
                    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL "Body_ left_right\n")
        fail("the example built as ${language} ran with status ${status}:\n${out}${err}")
    endif()
endforeach()

execute_process(COMMAND ${NM} "${MSVC_IMPORT}" RESULT_VARIABLE status OUTPUT_VARIABLE listed
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    fail("llvm-nm cannot read ${MSVC_IMPORT}: ${err}")
endif()
foreach(name IN LISTS EXPORTS)
    if(NOT listed MATCHES "\n[0-9a-f ]* T ${name}\n" OR NOT listed MATCHES " T __imp_${name}\n")
        fail("${MSVC_IMPORT} does not import ${name}:\n${listed}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
