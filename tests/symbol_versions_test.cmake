# Checks what the shipped Linux binaries ask of the system they run on: the
# shared libraries they load (the C library, the C++ runtime, nothing else)
# and the newest symbol version of each that they bind to, which sets the
# oldest glibc and libstdc++ they run with. The bounds are the requirements
# docs/USING.md states.
#   -DOBJDUMP=... -DBINARIES=<binary;...> -DMODULE=<the module, of BINARIES>
#   -DGLIBC_MODULE=2.N -DGLIBC_PROGRAMS=2.N -DGLIBCXX=3.4.N -DCXXABI=1.3.N
cmake_policy(VERSION 3.25)
set(allowed_libraries libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2)

set(failures "")
foreach(binary IN LISTS BINARIES)
    get_filename_component(name "${binary}" NAME)
    execute_process(COMMAND ${OBJDUMP} -p -T "${binary}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE dump ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "objdump -p -T ${binary}: ${err}")
    endif()
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
    foreach(entry IN LISTS needed)
        string(REGEX REPLACE "NEEDED +" "" library "${entry}")
        if(NOT library IN_LIST allowed_libraries)
            string(APPEND failures "${name} loads ${library}\n")
        endif()
    endforeach()
    if(binary STREQUAL MODULE)
        set(bounds GLIBC ${GLIBC_MODULE})
    else()
        set(bounds GLIBC ${GLIBC_PROGRAMS})
    endif()
    list(APPEND bounds GLIBCXX ${GLIBCXX} CXXABI ${CXXABI})
    while(bounds)
        list(POP_FRONT bounds prefix bound)
        # "(GLIBC_2.34) __libc_start_main": the version and the symbol bound to it.
        string(REGEX MATCHALL "\\(${prefix}_[0-9.]+\\) +[^\n]+" bindings "${dump}")
        foreach(binding IN LISTS bindings)
            string(REGEX MATCH "^\\(${prefix}_([0-9.]+)\\) +(.+)$" _ "${binding}")
            if(CMAKE_MATCH_1 VERSION_GREATER bound)
                string(APPEND failures
                       "${name} needs ${prefix}_${CMAKE_MATCH_1} (${CMAKE_MATCH_2}), "
                       "above ${prefix}_${bound}\n")
            endif()
        endforeach()
    endwhile()
endforeach()
if(failures)
    message(FATAL_ERROR "The shipped binaries ask more of the system than stated:\n${failures}")
endif()
