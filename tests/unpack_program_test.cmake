cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0140 NEW)
# quarnel-unpack run as a pipeline runs it on the scene fixture of
# tests/data/unpack, one group of checks per CASE:
#   scene       both layouts against the expected files, exactly (line ends
#               aside), also from a CR LF copy; the mesh's folder untouched
#   crossing    the crossing report, and --crossing fail writing nothing
#   names       patterns that would give two tiles one name refused before
#               writing, and outputs that would replace the mesh or its MTL
#   exit_codes  the exit status of each failure class
#   manifest    --json against the files on disk
#   wild        OBJ as found in the wild: several mtllibs, vt lines short of
#               numbers, relative indices, a point element
# -DCASE=... -DUNPACK=<program> -DEMULATOR=<wrapper or empty> -DDATA=<fixture>
# -DSCRATCH=<folder>
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

include("${CMAKE_CURRENT_LIST_DIR}/program_test_helpers.cmake")

# Runs quarnel-unpack with ARGN in SCRATCH/scene; sets status, out and err.
function(run_unpack)
    run_program("${UNPACK}" "${SCRATCH}/scene" ${ARGN})
    return(PROPAGATE status out err)
endfunction()

function(expect_unpack expected_status)
    expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/scene" "${expected_status}" ${ARGN})
    return(PROPAGATE out err)
endfunction()

# A fresh copy of the fixture in SCRATCH/scene.
function(copy_scene)
    file(REMOVE_RECURSE "${SCRATCH}/scene")
    file(MAKE_DIRECTORY "${SCRATCH}/scene")
    file(COPY "${DATA}/scene.obj" "${DATA}/scene.mtl" "${DATA}/textures"
         DESTINATION "${SCRATCH}/scene")
endfunction()

# The same files in both folders, byte for byte once CR LF is read as LF.
function(expect_same_files expected actual)
    files_below("${expected}" expected_names)
    files_below("${actual}" actual_names)
    if(NOT expected_names STREQUAL actual_names)
        fail("${actual} holds ${actual_names}, not ${expected_names}")
    endif()
    foreach(name IN LISTS expected_names)
        file(READ "${expected}/${name}" want)
        file(READ "${actual}/${name}" got)
        string(REPLACE "\r\n" "\n" got "${got}")
        if(NOT got STREQUAL want)
            fail("${actual}/${name} differs from ${expected}/${name}:\n${got}")
        endif()
    endforeach()
endfunction()

# The fixture's own files, as they were.
function(expect_scene_untouched)
    foreach(name scene.obj scene.mtl)
        file(SHA256 "${DATA}/${name}" want)
        file(SHA256 "${SCRATCH}/scene/${name}" got)
        if(NOT got STREQUAL want)
            fail("the mesh's ${name} was changed")
        endif()
    endforeach()
endfunction()

copy_scene()

if(CASE STREQUAL "scene")
    expect_unpack(0 scene.obj)
    expect_same_files("${DATA}/expected/materials" "${SCRATCH}/scene/scene_unpacked")
    expect_unpack(0 scene.obj --layout files --out files --quiet)
    expect_same_files("${DATA}/expected/files" "${SCRATCH}/scene/files")
    if(NOT out STREQUAL "")
        fail("--quiet printed:\n${out}")
    endif()
    expect_scene_untouched()
    files_below("${SCRATCH}/scene" listed)
    list(FILTER listed EXCLUDE REGEX "^(scene_unpacked|files)/")
    set(fixture scene.mtl scene.obj textures/metal.1001.png textures/metal.1011.png
                textures/wood.1001.png textures/wood.1002.png)
    if(NOT listed STREQUAL "${fixture}")
        fail("the mesh's folder holds ${listed}")
    endif()

    # The same mesh with CR LF line ends, and through a path from elsewhere.
    file(READ "${DATA}/scene.obj" text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${SCRATCH}/scene/crlf.obj" "${text}")
    expect_unpack(0 "${SCRATCH}/scene/crlf.obj" --out "${SCRATCH}/crlf" --quiet)
    file(READ "${SCRATCH}/crlf/crlf.obj" got)
    file(READ "${DATA}/expected/materials/scene.obj" want)
    string(REPLACE "\r\n" "\n" got "${got}")
    string(REPLACE "mtllib scene.mtl" "mtllib crlf.mtl" want "${want}")
    if(NOT got STREQUAL want)
        fail("the CR LF mesh gave:\n${got}")
    endif()
    file(READ "${SCRATCH}/crlf/crlf.mtl" got)
    expect_match("${got}" "map_Kd \\.\\./scene/textures/wood\\.1002\\.png" "crlf.mtl")
elseif(CASE STREQUAL "crossing")
    expect_unpack(0 scene.obj)
    expect_match("${out}" "1 face crosses a tile border \\(line 26\\)" "the report")
    copy_scene()
    expect_unpack(4 scene.obj --crossing fail)
    expect_match("${err}" "1 face crosses a tile border \\(line 26\\): nothing written" "the error")
    if(EXISTS "${SCRATCH}/scene/scene_unpacked")
        fail("--crossing fail made the output folder")
    endif()
    # A mesh without crossing faces passes --crossing fail.
    file(WRITE "${SCRATCH}/scene/plain.obj"
         "v 0 0 0\nvt 1.25 0.5\nvt 1.75 0.5\nvt 1.5 0.75\nf 1/1 1/2 1/3\n")
    expect_unpack(0 plain.obj --crossing fail --quiet)
    file(READ "${SCRATCH}/scene/plain_unpacked/plain.obj" got)
    expect_match("${got}" "vt 0.25 0.5\nvt 0.75 0.5\nvt 0.5 0.75\nusemtl default_1002\n"
                 "plain.obj")
elseif(CASE STREQUAL "names")
    # Each refused before anything is written: no output folder.
    file(WRITE "${SCRATCH}/scene/one.obj" "v 0 0 0\nvt 0.5 0.5\nf 1/1 1/1 1/1\n")
    file(WRITE "${SCRATCH}/scene/far.obj"
         "v 0 0 0\nvt 0.5 -0.5\nvt 10.5 0.5\nvt -0.5 0.5\n"
         "f 1/1 1/1 1/1\nf 1/2 1/2 1/2\nf 1/3 1/3 1/3\n")
    foreach(refusal IN ITEMS
            "scene.obj;--material;<MATERIAL>_<V>;would both be wood_0"
            "scene.obj;--material;<MATERIAL>;would both be wood"
            "scene.obj;--layout;files;--names;<NAME>.obj;would both be scene.obj"
            "one.obj;--layout;files;--names;<NAME>.mtl;tile u0 v0 would both be one.mtl"
            "far.obj;--material;<MATERIAL>_<UDIM>;tile u0 v-1 has no <UDIM> number"
            "far.obj;--layout;files;--names;<UDIM>.obj;tile u0 v-1 has no <UDIM> number"
            "scene.obj;--material;<NAME>_<UDIM>;takes <MATERIAL>, not <NAME>"
            "scene.obj;--material;<MAT>;unknown token"
            "scene.obj;--out;.;would replace .*scene.obj"
            "scene.obj;--layout;files;--names;<NAME>_<UDIM>.obj;--out;.;would replace .*scene.mtl")
        list(POP_BACK refusal message)
        expect_unpack(2 ${refusal})
        expect_match("${err}" "${message}" "quarnel-unpack ${refusal}")
        file(GLOB made "${SCRATCH}/scene/*_unpacked" "${SCRATCH}/scene/.~unpack.*")
        if(made)
            fail("quarnel-unpack ${refusal} wrote ${made}")
        endif()
    endforeach()
    expect_scene_untouched()
    # Tiles with u of 10 or more, or below 0, by <U> and <V>.
    expect_unpack(0 far.obj --material "m<U>_<V>" --quiet)
    file(READ "${SCRATCH}/scene/far_unpacked/far.mtl" got)
    expect_match("${got}" "newmtl m0_-1\n\nnewmtl m10_0\n\nnewmtl m-1_0\n$" "far.mtl")
elseif(CASE STREQUAL "exit_codes")
    expect_unpack(1 missing.obj)
    expect_match("${err}" "cannot read the mesh missing.obj: no such file" "a missing mesh")
    expect_unpack(1 textures)
    file(WRITE "${SCRATCH}/scene/forward.obj" "v 0 0 0\nf 1 2 3\n")
    expect_unpack(1 forward.obj)
    expect_match("${err}" "line 2: vertex 2 is not defined before it" "a forward reference")
    file(WRITE "${SCRATCH}/scene/badcorner.obj" "v 0 0 0\nf 1/a 1 1\n")
    expect_unpack(1 badcorner.obj)
    foreach(bad IN ITEMS "" "--frobnicate;scene.obj" "scene.obj;--layout;tiles"
                         "scene.obj;--crossing;maybe" "scene.obj;--out" "a.obj;b.obj")
        expect_unpack(2 ${bad})
    endforeach()
    file(WRITE "${SCRATCH}/scene/blocker" "a file where the folder would go")
    expect_unpack(3 scene.obj --out blocker/out)
    expect_unpack(0 --version)
    expect_match("${out}" "^quarnel-unpack [0-9]+\\.[0-9]+" "--version")
    expect_unpack(0 --help)
    expect_match("${out}" "--crossing" "--help")
    # Missing material files are a warning: the materials have only a name.
    file(WRITE "${SCRATCH}/scene/nomtl.obj"
         "mtllib gone.mtl\nusemtl a\nv 0 0 0\nvt 0.5 0.5\nf 1/1 1/1 1/1\n")
    expect_unpack(0 nomtl.obj --quiet)
    expect_match("${err}" "warning: the material file .*gone.mtl is missing" "a missing MTL")
    file(READ "${SCRATCH}/scene/nomtl_unpacked/nomtl.mtl" got)
    expect_match("${got}" "\nnewmtl a_1001\n$" "nomtl.mtl")
elseif(CASE STREQUAL "manifest")
    foreach(layout materials files)
        expect_unpack(0 scene.obj --layout ${layout} --out ${layout} --json)
        string(JSON schema GET "${out}" schema)
        string(JSON written GET "${out}" written)
        string(JSON crossing GET "${out}" crossing_faces)
        string(JSON first_line GET "${out}" crossing_lines 0)
        string(JSON untiled GET "${out}" untiled_elements)
        if(NOT schema EQUAL 1 OR NOT written OR NOT crossing EQUAL 1 OR NOT first_line EQUAL 26
           OR NOT untiled EQUAL 2)
            fail("${layout} manifest:\n${out}")
        endif()
        string(JSON count LENGTH "${out}" outputs)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON path GET "${out}" outputs ${i} path)
            string(JSON bytes GET "${out}" outputs ${i} bytes)
            file(SIZE "${SCRATCH}/scene/${path}" size)
            if(NOT size EQUAL bytes)
                fail("${path}: ${size} bytes, the manifest says ${bytes}")
            endif()
        endforeach()
        set(tiles "")
        string(JSON count LENGTH "${out}" tiles)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON u GET "${out}" tiles ${i} u)
            string(JSON v GET "${out}" tiles ${i} v)
            string(JSON udim GET "${out}" tiles ${i} udim)
            string(JSON faces GET "${out}" tiles ${i} faces)
            string(JSON material GET "${out}" tiles ${i} materials 0 name)
            list(APPEND tiles "${u}:${v}:${udim}:${faces}:${material}")
        endforeach()
        if(NOT tiles STREQUAL "0:0:1001:3:wood_1001;0:1:1011:1:metal_1011;1:0:1002:1:wood_1002")
            fail("${layout} manifest tiles: ${tiles}")
        endif()
    endforeach()
    string(JSON file GET "${out}" tiles 2 file)
    string(JSON untiled_file GET "${out}" untiled_file)
    if(NOT file STREQUAL "scene_1002.obj" OR NOT untiled_file STREQUAL "scene_untiled.obj")
        fail("files manifest: ${file}, ${untiled_file}")
    endif()
    expect_unpack(4 scene.obj --crossing fail --json --out failed)
    string(JSON written GET "${out}" written)
    string(JSON count LENGTH "${out}" outputs)
    if(written OR NOT count EQUAL 0)
        fail("--crossing fail manifest:\n${out}")
    endif()
elseif(CASE STREQUAL "wild")
    file(WRITE "${SCRATCH}/scene/one.mtl" "newmtl a\nmap_Kd maps\\a.<UDIM>.png\n")
    file(WRITE "${SCRATCH}/scene/two.mtl" "newmtl b\nKd 1 1 1\n")
    file(WRITE "${SCRATCH}/scene/wild.obj" "mtllib one.mtl\nmtllib two.mtl\no first\nv 0 0 0\n"
               "v 1 0 0\nv 1 1 0\nvt 2.5\nvt\nvt 2.75 0.5 1.0\nusemtl a\nf 1/1 2/2 3/3\n"
               "usemtl b\nf 1/-3 2/-2 3/-1\np 1 2\nf 1 2 3")
    expect_unpack(0 wild.obj)
    expect_match("${out}" "2 faces cross a tile border \\(lines 11, 13\\)" "the report")
    file(READ "${SCRATCH}/scene/wild_unpacked/wild.obj" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    set(want "mtllib wild.mtl\no first\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 1.5 0\nvt -1 0\n"
             "vt 1.75 0.5 1.0\nusemtl a_1002\nf 1/1 2/2 3/3\nusemtl b_1002\nf 1/1 2/2 3/3\n"
             "usemtl b\np 1 2\nf 1 2 3")
    string(JOIN "" want ${want})
    if(NOT got STREQUAL want)
        fail("wild.obj gave:\n${got}")
    endif()
    file(READ "${SCRATCH}/scene/wild_unpacked/wild.mtl" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    string(CONCAT want "\nnewmtl b\nKd 1 1 1\n\nnewmtl a_1002\nmap_Kd \\.\\./maps/a\\.1002\\.png\n"
                       "\nnewmtl b_1002\nKd 1 1 1\n$")
    expect_match("${got}" "${want}" "wild.mtl")
else()
    fail("unknown CASE ${CASE}")
endif()
