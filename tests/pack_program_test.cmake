cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0140 NEW)
# quarnel-pack run as a pipeline runs it on the scene fixture of
# tests/data/pack, one group of checks per CASE:
#   manifest    --json against the files on disk, and a manifest for every
#               failure with its reason; the lines, --quiet, --version
#   progress    drawn under a pseudo-terminal, absent otherwise
#   code_pages  (Windows) paths outside ASCII in code pages 1252, 932 and
#               UTF-8: the mesh, the output folder and the map paths
# -DCASE=... -DPACK=<program> -DEMULATOR=<wrapper or empty> -DDATA=<fixture>
# -DPACK_UTF8=<the program built with the UTF-8 code page> (Windows)
# -DSCRATCH=<folder>
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

include("${CMAKE_CURRENT_LIST_DIR}/program_test_helpers.cmake")

function(expect_pack expected_status)
    expect_program(quarnel-pack "${PACK}" "${SCRATCH}/scene" "${expected_status}" ${ARGN})
    return(PROPAGATE out err)
endfunction()

file(MAKE_DIRECTORY "${SCRATCH}/scene")
file(COPY "${DATA}/scene.obj" "${DATA}/scene.mtl" "${DATA}/textures"
     DESTINATION "${SCRATCH}/scene")

# The system's separator between a folder and a name.
set(separator "/")
if(PACK MATCHES "\\.exe$")
    set(separator "\\")
endif()

if(CASE STREQUAL "manifest")
    expect_pack(0 scene.obj --out packed --json)
    string(JSON schema GET "${out}" schema)
    string(JSON written GET "${out}" written)
    string(JSON textures GET "${out}" textures)
    string(JSON failure TYPE "${out}" failure)
    if(NOT schema EQUAL 1 OR NOT written OR NOT textures STREQUAL "link"
       OR NOT failure STREQUAL "NULL")
        fail("the manifest:\n${out}")
    endif()
    # Every output on disk with its bytes, at its path.
    set(names "")
    string(JSON count LENGTH "${out}" outputs)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON name GET "${out}" outputs ${i} name)
        string(JSON path GET "${out}" outputs ${i} path)
        string(JSON bytes GET "${out}" outputs ${i} bytes)
        string(REPLACE "/" "${separator}" native "packed/${name}")
        if(NOT path STREQUAL native)
            fail("the manifest's path ${path} is not ${native}")
        endif()
        file(SIZE "${SCRATCH}/scene/packed/${name}" size)
        if(NOT size EQUAL bytes)
            fail("${name}: ${size} bytes, the manifest says ${bytes}")
        endif()
        list(APPEND names "${name}")
    endforeach()
    list(SORT names)
    files_below("${SCRATCH}/scene/packed" on_disk)
    if(NOT names STREQUAL on_disk)
        fail("the manifest's outputs ${names}, on disk ${on_disk}")
    endif()
    # Each tile: its material, faces and textures, each the bytes of its source.
    string(JSON name GET "${out}" udim_materials 0 name)
    string(JSON count LENGTH "${out}" udim_materials 0 tiles)
    set(tiles "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON udim GET "${out}" udim_materials 0 tiles ${i} udim)
        string(JSON faces GET "${out}" udim_materials 0 tiles ${i} faces)
        string(JSON material GET "${out}" udim_materials 0 tiles ${i} materials 0 name)
        string(JSON maps LENGTH "${out}" udim_materials 0 tiles ${i} textures)
        list(APPEND tiles "${udim}:${material}:${faces}:${maps}")
        math(EXPR last_map "${maps} - 1")
        foreach(m RANGE ${last_map})
            string(JSON file GET "${out}" udim_materials 0 tiles ${i} textures ${m} file)
            string(JSON source GET "${out}" udim_materials 0 tiles ${i} textures ${m} source)
            string(REPLACE "\\" "/" source "${source}")
            file(SHA256 "${SCRATCH}/scene/packed/${file}" got)
            file(SHA256 "${SCRATCH}/scene/${source}" want)
            if(NOT got STREQUAL want)
                fail("${file} does not hold the bytes of ${source}")
            endif()
        endforeach()
    endforeach()
    if(NOT name STREQUAL "scene" OR NOT tiles STREQUAL "1001:head:3:2;1002:body:1:2;1003:arms:2:2;1004:eyes:1:1")
        fail("the manifest's tiles: ${name} ${tiles}")
    endif()
    set(left "")
    string(JSON count LENGTH "${out}" left_out)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON material GET "${out}" left_out ${i} material)
        string(JSON reason GET "${out}" left_out ${i} reason)
        string(JSON lines GET "${out}" left_out ${i} lines)
        string(REGEX REPLACE "[][ \n]" "" lines "${lines}")
        list(APPEND left "${material}:${reason}:${lines}")
    endforeach()
    string(JSON warnings LENGTH "${out}" warnings)
    if(NOT left STREQUAL "wall:wrapping:30;plain:no maps:" OR NOT warnings EQUAL 2)
        fail("the manifest's materials left out: ${left}, ${warnings} warnings\n${out}")
    endif()

    # A person's lines, and nothing with --quiet.
    expect_pack(0 scene.obj --out lines)
    expect_match("${out}" "UDIM material scene: 1001 head 1002 body 1003 arms 1004 eyes\n"
                 "the lines")
    expect_match("${out}" "left as it is: material wall \\(wrapping\\)\n" "the lines")
    expect_pack(0 scene.obj --out quiet --quiet)
    if(NOT out STREQUAL "")
        fail("--quiet printed:\n${out}")
    endif()
    expect_pack(0 --version)
    expect_match("${out}" "^quarnel-pack [0-9]+\\.[0-9]+" "--version")

    # A manifest for every failure, as for success: status | arguments | its
    # kind | its reason
    file(MAKE_DIRECTORY "${SCRATCH}/scene/taken/textures")
    file(WRITE "${SCRATCH}/scene/taken/textures/scene_kd.1003.png" "other bytes")
    foreach(row IN ITEMS
            "1|missing.obj|mesh_missing|cannot read the mesh missing.obj: no such file"
            "2|scene.obj;--textures;symlink|bad_command_line|--textures is link, copy or none, not 'symlink'"
            "2|scene.obj;--frobnicate|bad_command_line|unknown option '--frobnicate'"
            "2|scene.obj;--material;<UDIM>|bad_command_line|--material names one material for every tile"
            "2|scene.obj;--tile;head=1002;--tile;body=1002|naming_refused|materials head and body are both asked for tile 1002"
            "2|scene.obj;--out;.|naming_refused|would replace scene.obj"
            "2|scene.obj;--material;wall|naming_refused|would have the name of material wall"
            "3|scene.obj;--out;taken|name_taken|is taken by another file"
            "4|scene.obj;--wrapping;fail|wrapping_faces|material wall has faces outside 0..1")
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row want)
        list(POP_BACK row reason)
        list(POP_BACK row want_kind)
        expect_pack(${want} --json ${row})
        string(JSON kind ERROR_VARIABLE bad GET "${out}" failure kind)
        string(JSON written ERROR_VARIABLE bad GET "${out}" written)
        string(JSON outputs ERROR_VARIABLE bad LENGTH "${out}" outputs)
        string(JSON got ERROR_VARIABLE bad GET "${out}" failure reason)
        string(FIND "${got}" "${reason}" at)
        if(NOT written STREQUAL "OFF" OR NOT outputs EQUAL 0 OR at EQUAL -1
           OR NOT kind STREQUAL want_kind)
            fail("quarnel-pack --json ${row}:\n${out}")
        endif()
    endforeach()
    files_below("${SCRATCH}/scene/taken" taken)
    if(NOT taken STREQUAL "textures/scene_kd.1003.png")
        fail("a refused pack left ${taken}")
    endif()
elseif(CASE STREQUAL "progress")
    # Under `script`, standard error is a terminal: both passes are drawn
    # there, and nothing with --quiet or into a pipe.
    find_program(SCRIPT script REQUIRED)
    set(command "cd '${SCRATCH}/scene' && '${PACK}' scene.obj --out tty")
    foreach(quiet IN ITEMS "" " --quiet")
        execute_process(COMMAND ${SCRIPT} -qec "${command}${quiet}" /dev/null
                        RESULT_VARIABLE status OUTPUT_VARIABLE terminal)
        if(NOT status EQUAL 0)
            fail("on a terminal${quiet}: status ${status}\n${terminal}")
        elseif(quiet STREQUAL "")
            expect_match("${terminal}" "\rpass 1, finding tiles: [0-9.]+/[0-9.]+ MB" "pass 1")
            expect_match("${terminal}" "\rpass 2/2: [^\r]*4/4 tiles done[^\r]*\r?\n" "pass 2")
        elseif(terminal MATCHES "pass|tty/")
            fail("--quiet drew on the terminal:\n${terminal}")
        endif()
    endforeach()
    expect_pack(0 scene.obj --out pipe)
    if(err MATCHES "pass [0-9]")
        fail("progress drawn into a pipe:\n${err}")
    endif()
elseif(CASE STREQUAL "code_pages")
    # Windows under Wine: the code page is the locale's (C.UTF-8 gives 1252,
    # ja_JP.UTF-8 932, made here by localedef), or UTF-8 through the manifest
    # of PACK_UTF8. Names on disk are UTF-8; the mesh's mtllib name and the
    # MTL's map path are in the code page's bytes (given as numbers). In 932
    # the second byte of 表 and ソ is 0x5C, a '\\' alone.
    # locale | program | mesh folder | mesh | --out | map folder | its bytes
    set(table
        "C.UTF-8|${PACK}|Böden|café.obj|-|tëx|116,235,120"
        "ja_JP.UTF-8|${PACK}|日本|表.obj|-|ソ|131,92"
        "ja_JP.UTF-8|${PACK}|m|ソ.obj|表|表|149,92"
        "C.UTF-8|${PACK_UTF8}|Ωμ|日本.obj|😀|é|195,169")
    with_japanese_locale(table)
    set(case 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row locale program folder mesh out maps codes)
        math(EXPR case "${case} + 1")
        string(REPLACE "," ";" codes "${codes}")
        string(ASCII ${codes} maps_bytes)
        set(at "${SCRATCH}/${case}")
        file(WRITE "${at}/${folder}/${mesh}" "mtllib ${maps_bytes}.mtl\nv 0 0 0\n"
                   "vt 0.5 0.5\nusemtl m\nf 1/1 1/1 1/1\nusemtl n\nf 1/1 1/1 1/1\n")
        file(WRITE "${at}/${folder}/${maps}.mtl"
             "newmtl m\nmap_Kd ${maps_bytes}/m.png\nnewmtl n\nmap_Kd ${maps_bytes}/n.png\n")
        file(WRITE "${at}/${folder}/${maps}/m.png" "m image")
        file(WRITE "${at}/${folder}/${maps}/n.png" "n image")
        string(REGEX REPLACE "\\.obj$" "" stem "${mesh}")
        set(out_option "")
        set(out_folder "${folder}/${stem}_packed")
        if(NOT out STREQUAL "-")
            set(out_option --out "${out}")
            set(out_folder "${out}")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} LANG=${locale}
                                LOCPATH=${SCRATCH}/locales
                                ${EMULATOR} "${program}" "${folder}/${mesh}" ${out_option} --json
                        WORKING_DIRECTORY "${at}" RESULT_VARIABLE status
                        OUTPUT_VARIABLE manifest ERROR_VARIABLE err)
        string(JSON path ERROR_VARIABLE bad GET "${manifest}" outputs 0 path)
        string(JSON source ERROR_VARIABLE bad GET "${manifest}" udim_materials 0 tiles 1
               textures 0 source)
        string(REPLACE "\\" "/" path "${path}")
        string(REPLACE "\\" "/" source "${source}")
        set(image "")
        if(EXISTS "${at}/${out_folder}/textures/${stem}_kd.1002.png")
            file(READ "${at}/${out_folder}/textures/${stem}_kd.1002.png" image)
        endif()
        if(NOT status EQUAL 0 OR NOT path STREQUAL "${out_folder}/${stem}.obj"
           OR NOT source STREQUAL "${folder}/${maps}/n.png" OR NOT image STREQUAL "n image")
            fail("${locale} ${folder}/${mesh}: status ${status}, path ${path}, source "
                 "${source}, image '${image}'\n${manifest}${err}")
        endif()
    endforeach()
else()
    fail("no case ${CASE}")
endif()
