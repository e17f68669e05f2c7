cmake_policy(SET CMP0007 NEW)
# Runs quarnel-tiles --svg on a mesh and renders the picture with rsvg-convert.
# -DPICTURE=sample|large|every_tile -DSAMPLE=<sample folder> -DPROGRAM=<list> -DSCRATCH=<folder>
list(FILTER PROGRAM EXCLUDE REGEX "^$")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
if(PICTURE STREQUAL "sample")
    set(mesh ${SAMPLE})
    set(expected "faces drawn one by one")
elseif(PICTURE STREQUAL "every_tile")
    # A coordinate in each of the 262 144 tiles: drawn in blocks, in a
    # picture of bounded size.
    execute_process(COMMAND awk "BEGIN { for (u = 0; u < 512; ++u) for (v = 0; v < 512; ++v) printf \"vt %d.5 %d.5\\n\", u, v }"
                    OUTPUT_FILE ${SCRATCH}/output.obj)
    set(mesh ${SCRATCH}/output.obj)
    set(expected "262144 tiles, shaded in blocks of 8 by 8")
    set(largest_svg 2000000)
else()
    # 30 000 faces over three tiles, one coordinate outside them all.
    string(REPEAT "f 1/1 1/2 1/3\nf 1/4 1/5 1/6\nf 1/7 1/8 1/9\n" 10000 faces)
    file(WRITE ${SCRATCH}/output.obj
         "v 0 0 0\nvt 0.1 0.1\nvt 0.9 0.1\nvt 0.5 0.9\nvt 1.1 0.1\nvt 1.9 0.1\nvt 1.5 0.9\n"
         "vt 0.1 1.1\nvt 0.9 1.1\nvt -0.5 1.9\n${faces}")
    set(mesh ${SCRATCH}/output.obj)
    set(expected "per-tile density: 30000 faces")
endif()
execute_process(COMMAND ${PROGRAM} --svg ${SCRATCH}/picture.svg ${mesh}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "quarnel-tiles failed (${status}): ${err}")
endif()
file(READ ${SCRATCH}/picture.svg svg)
if(NOT svg MATCHES "${expected}")
    message(FATAL_ERROR "the picture does not say '${expected}'")
endif()
execute_process(COMMAND rsvg-convert -o ${SCRATCH}/picture.png ${SCRATCH}/picture.svg
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${SCRATCH}/picture.png)
    message(FATAL_ERROR "rsvg-convert cannot render the picture (${status}): ${err}")
endif()
file(SIZE ${SCRATCH}/picture.png png_size)
file(SIZE ${SCRATCH}/picture.svg svg_size)
if(DEFINED largest_svg AND svg_size GREATER largest_svg)
    message(FATAL_ERROR "the picture takes ${svg_size} bytes, more than ${largest_svg}")
endif()
message(STATUS "picture: ${svg_size} bytes of SVG, ${png_size} bytes of PNG")
