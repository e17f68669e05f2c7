# Makes the package of this build, unpacks it into a scratch folder, and runs
# quarnel-host from inside it: Version, then the sample split on a copy of the
# packaged sample, and quarnel-tiles on it. A package that misses a file
# fails here.
#   -DBUILD_DIR=<build tree> -DSCRATCH=<folder> -DEMULATOR=<wrapper or empty>
#   -DHOST=<quarnel-host inside the package> -DEXAMPLES=<examples inside the package>
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked" "${SCRATCH}/job")

execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake"
                        -B "${SCRATCH}/packages"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB archives "${SCRATCH}/packages/Quarnel64-*.zip" "${SCRATCH}/packages/Quarnel64-*.tar.gz")
if(NOT status EQUAL 0 OR NOT archives)
    message(FATAL_ERROR "cpack failed (${status}):\n${out}")
endif()
list(GET archives 0 archive)
message(STATUS "package: ${archive}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${archive}"
                WORKING_DIRECTORY "${SCRATCH}/unpacked" RESULT_VARIABLE status)
file(GLOB root "${SCRATCH}/unpacked/Quarnel64-*")
if(NOT status EQUAL 0 OR NOT root)
    message(FATAL_ERROR "cannot unpack ${archive}")
endif()

foreach(name quarnel64.h)
    if(NOT EXISTS "${root}/include/${name}")
        message(FATAL_ERROR "the package has no include/${name}")
    endif()
endforeach()

function(run_host expected)
    execute_process(COMMAND ${EMULATOR} "${root}/${HOST}" ${ARGN}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT status EQUAL 0 OR NOT out MATCHES "${expected}")
        message(FATAL_ERROR "quarnel-host ${ARGN}: status ${status}\n${out}${err}")
    endif()
endfunction()

run_host("^2\n$" Version)

file(COPY "${root}/${EXAMPLES}/uv-tiles/" DESTINATION "${SCRATCH}/job")

# quarnel-tiles ships beside quarnel-host, and reports without writing.
string(REPLACE "quarnel-host" "quarnel-tiles" report_program "${HOST}")
execute_process(COMMAND ${EMULATOR} "${root}/${report_program}" "${SCRATCH}/job/"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB job_files RELATIVE "${SCRATCH}/job" "${SCRATCH}/job/*")
list(SORT job_files)
if(NOT status EQUAL 0 OR NOT out MATCHES "tile_1012\\.obj" OR NOT job_files STREQUAL "output.obj;scene.mtl")
    message(FATAL_ERROR "quarnel-tiles: status ${status}, files ${job_files}\n${out}${err}")
endif()
run_host("\n1\n$" "processUvTiles '${SCRATCH}/job/' 1")
foreach(tile 1001 1002 1011 1012)
    if(NOT EXISTS "${SCRATCH}/job/tile_${tile}.obj")
        message(FATAL_ERROR "the sample split wrote no tile_${tile}.obj")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
