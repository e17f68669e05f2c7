# Blender's OBJ importer (Debian's blender, headless) reads the mesh
# quarnel-pack writes of the scene fixture as the original (see
# blender_check.py). Skipped where Blender is not installed.
# -DPACK=<program> -DBLENDER=<blender or BLENDER-NOTFOUND> -DDATA=<fixture> -DSCRATCH=<folder>
include("${CMAKE_CURRENT_LIST_DIR}/program_test_helpers.cmake")
if(NOT BLENDER)
    message("SKIPPED: Debian's blender is not installed (apt-get install blender)")
    return()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(COPY "${DATA}/scene.obj" "${DATA}/scene.mtl" "${DATA}/textures" DESTINATION "${SCRATCH}")
expect_program(quarnel-pack "${PACK}" "${SCRATCH}" 0 scene.obj --quiet)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${SCRATCH}
                        "${BLENDER}" -b --factory-startup -noaudio
                        --python "${CMAKE_CURRENT_LIST_DIR}/blender_check.py" --
                        "${SCRATCH}/scene.obj" "${SCRATCH}/scene_packed/scene.obj"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "blender: the packed mesh reads as the original")
    fail("Blender's reading of the packed mesh: status ${status}\n${out}${err}")
endif()
