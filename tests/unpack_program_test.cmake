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
#   passes      one file a tile for 300 tiles, written over several passes,
#               each file exact, also where few files may be open at once;
#               too few for a pass refused with the reason, leaving nothing;
#               the memory of a pass for 1,500 tiles
#   progress    drawn under a pseudo-terminal, absent otherwise
#   code_pages  (Windows) paths outside ASCII in code pages 1252, 932, UTF-8:
#               mesh, output folder, and map paths in the MTL
#   paths       a folder for the output.obj in it, "--" before a mesh, and the
#               paths of the manifest with the system's separator
#   real        the shapes of meshes users have (tests/data/unpack/real): the
#               element grammar, materials with ordinary maps, tiles without
#               a UDIM number, no MTL, names outside ASCII, map paths, line
#               ends, a blank in the mesh's name, empty and binary input
#   blender     Blender's own importer (-DBLENDER=<program>, Debian's blender)
#               reads each of those meshes and its unpacked copy alike
#   gltf        the road to glTF: Debian's gltfpack (-DGLTFPACK=<program>)
#               makes the unpacked scene a .glb of a material and an embedded
#               image a tile (-DPYTHON=<python3> checks it)
#   gltf_validator  that .glb, to Khronos' validator (npm's gltf-validator,
#               installed in -DNPM_PREFIX=<folder> where npm reaches it): no
#               errors, no warnings
# -DCASE=... -DUNPACK=<program> -DEMULATOR=<wrapper or empty> -DDATA=<fixture>
# -DUNPACK_UTF8=<the program built with the UTF-8 code page> (Windows)
# -DSANITIZE=<whether the program has the sanitizers, which need more room>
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

# A mesh of `count` tiles (300 unless given): tile (u, v) for u 0..9 and v
# 0.. holds one face of vertex k = u + 10 v; then a face without texture
# coordinates.
function(write_many_tiles path)
    set(last 299)
    if(ARGC GREATER 1)
        math(EXPR last "${ARGV1} - 1")
    endif()
    set(text "")
    foreach(k RANGE ${last})
        math(EXPR u "${k} % 10")
        math(EXPR v "${k} / 10")
        math(EXPR first "3 * ${k} + 1")
        math(EXPR second "${first} + 1")
        math(EXPR third "${first} + 2")
        math(EXPR vertex "${k} + 1")
        string(APPEND text "v ${k} 0 0\nvt ${u}.25 ${v}.5\nvt ${u}.75 ${v}.5\nvt ${u}.5 ${v}.75\n"
                           "f ${vertex}/${first} ${vertex}/${second} ${vertex}/${third}\n")
    endforeach()
    string(APPEND text "f 1 2 3\n")
    file(WRITE "${path}" "${text}")
endfunction()

copy_scene()

if(CASE STREQUAL "scene")
    expect_unpack(0 scene.obj)
    expect_same_files("${DATA}/expected/materials" "${SCRATCH}/scene/scene_unpacked")
    # The maps of metal name tile 1001, and metal is used in tile 1011 alone:
    # metal.1011.png is beside its map, metal_bump.1011.png is not.
    expect_match("${out}" "\nmaterial metal: map textures/metal\\.1001\\.png taken as its tile "
                          "set \\(the other tiles' files are beside it\\)\n" "the note")
    expect_match("${err}" "quarnel-unpack: warning: material metal: map "
                          "textures/metal_bump\\.1001\\.png names one tile and "
                          "textures/metal_bump\\.1011\\.png is not beside it: every tile will "
                          "show that one image\n" "the warning")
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
    # Crossing as written, not as doubles: 1.00000000000000001 is 1 as a
    # double and outside 0..1 as written (line 7), and so is -1e-400 (line
    # 9); 1.0 and 1 lie on the border, inside (line 8).
    file(WRITE "${SCRATCH}/scene/exact.obj"
         "v 0 0 0\nvt 0.5 0.5\nvt 1.00000000000000001 0.5\nvt 0.5 0.75\nvt 1.0 1\n"
         "vt -1e-400 0.5\nf 1/1 1/2 1/3\nf 1/1 1/4 1/3\nf 1/1 1/5 1/3\n")
    expect_unpack(0 exact.obj)
    expect_match("${out}" "2 faces cross a tile border \\(lines 7, 9\\)" "exact.obj")
    # Faces whose coordinates have no tile: told, and kept under their material.
    file(WRITE "${SCRATCH}/scene/notile.obj"
         "v 0 0 0\nvt nan 0.5\nvt 1e300 0\nf 1/1 1/1 1/1\nf 1/2 1/2 1/2\n")
    expect_unpack(0 notile.obj --quiet)
    expect_match("${err}" "warning: 2 faces have texture coordinates whose mean is no number or "
                          "far outside texture space \\(lines 4, 5\\)" "notile.obj")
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
    # The folder and a name are joined with the system's separator.
    set(separator "/")
    if(UNPACK MATCHES "\\.exe$")
        set(separator "\\")
    endif()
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
            string(JSON name GET "${out}" outputs ${i} name)
            string(JSON path GET "${out}" outputs ${i} path)
            string(JSON bytes GET "${out}" outputs ${i} bytes)
            if(NOT path STREQUAL "${layout}${separator}${name}")
                fail("the manifest's path ${path} is not ${layout}${separator}${name}")
            endif()
            string(REPLACE "\\" "/" path "${path}")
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
    # A manifest for every failure, as for success: status | kind | arguments
    # | its reason
    file(WRITE "${SCRATCH}/scene/broken.obj" "v 0 0 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n")
    foreach(row IN ITEMS
            "1|mesh_missing|missing.obj|cannot read the mesh missing.obj: no such file"
            "1|mesh_invalid|broken.obj|line 3: "
            "2|bad_command_line|scene.obj;--layout;tiles|--layout is materials or files, not 'tiles'"
            "2|bad_command_line|scene.obj;--frobnicate|unknown option '--frobnicate'"
            "2|naming_refused|scene.obj;--material;<MATERIAL>|would both be wood"
            "4|crossing_faces|scene.obj;--crossing;fail|1 face crosses a tile border"
            "2|bad_command_line|scene.obj;--threads;65|--threads takes a number from 1 to 64, not '65'"
            "2|bad_command_line|scene.obj;--bogus;--layout;files|unknown option '--bogus'"
            "2|naming_refused|scene.obj;--material;<MATERIAL>\nf 9 9 9\n<UDIM>|--material holds a control character"
            "2|naming_refused|scene.obj;--layout;files;--names;<UDIM>\r.obj|--names holds a control character")
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row want want_kind)
        list(POP_BACK row reason)
        # --json after the error as before it: the whole command line is read for it.
        expect_unpack(${want} ${row} --json)
        string(JSON written ERROR_VARIABLE bad GET "${out}" written)
        string(JSON mesh ERROR_VARIABLE bad GET "${out}" mesh)
        string(JSON got ERROR_VARIABLE bad GET "${out}" failure reason)
        string(JSON kind ERROR_VARIABLE bad GET "${out}" failure kind)
        string(FIND "${got}" "${reason}" at)
        list(GET row 0 want_mesh)
        if(NOT written STREQUAL "OFF" OR NOT mesh STREQUAL want_mesh OR at EQUAL -1 OR
           NOT kind STREQUAL want_kind)
            fail("quarnel-unpack --json ${row}:\n${out}")
        endif()
    endforeach()
    expect_unpack(0 scene.obj --json --out again)
    string(JSON failure TYPE "${out}" failure)
    if(NOT failure STREQUAL "NULL")
        fail("a written unpack's failure:\n${out}")
    endif()
elseif(CASE STREQUAL "wild")
    file(WRITE "${SCRATCH}/scene/one.mtl" "newmtl a\nmap_Kd maps\\a.<UDIM>.png\n")
    file(WRITE "${SCRATCH}/scene/two.mtl" "newmtl b\nKd 1 1 1\n")
    file(WRITE "${SCRATCH}/scene/wild.obj" "mtllib one.mtl\nmtllib two.mtl\no first\nv 0 0 0\n"
               "v 1 0 0\nv 1 1 0\nvt 2.5\nvt\nvt 2.75 0.5 1.0\nusemtl a\nf 1/1 2/2 3/3\n"
               "usemtl b\nf 1/-3 2/-2 3/-1\np 1 2\nf 1 2 3")
    # Material b has no maps: --all unpacks it too.
    expect_unpack(0 wild.obj --all)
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
    # Small meshes of their own, each unpacked to materials:
    # name | the mesh | the unpacked mesh | a match in its MTL
    file(WRITE "${SCRATCH}/scene/mats/bs.mtl" "newmtl c\nKd 0 0 1\n")
    set(rows
        # A '\\' inside a name is no line continuation: one MTL file.
        "backslash|mtllib mats\\bs.mtl\nusemtl c\nv 0 0 0\nvt 0.5 0.5\nf 1/1 1/1 1/1\n|mtllib backslash.mtl\nv 0 0 0\nvt 0.5 0.5\nusemtl c_1001\nf 1/1 1/1 1/1\n|newmtl c_1001\nKd 0 0 1\n"
        # A comment ends the corners: the first face has no texture coordinates.
        "comment|v 0 0 0\nvt 0.5 0.5\nf 1 1 1 # see 1/2\nf 1/1 1/1 1/1\n|mtllib comment.mtl\nv 0 0 0\nvt 0.5 0.5\nusemtl default\nf 1 1 1 # see 1/2\nusemtl default_1001\nf 1/1 1/1 1/1\n|newmtl default_1001\n")
    foreach(row IN LISTS rows)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row name mesh want_mesh want_mtl)
        file(WRITE "${SCRATCH}/scene/${name}.obj" "${mesh}")
        expect_unpack(0 ${name}.obj --quiet --all)
        if(NOT err STREQUAL "")
            fail("${name}.obj: ${err}")
        endif()
        file(READ "${SCRATCH}/scene/${name}_unpacked/${name}.obj" got)
        string(REPLACE "\r\n" "\n" got "${got}")
        if(NOT got STREQUAL want_mesh)
            fail("${name}.obj gave:\n${got}")
        endif()
        file(READ "${SCRATCH}/scene/${name}_unpacked/${name}.mtl" got)
        string(REPLACE "\r\n" "\n" got "${got}")
        string(FIND "${got}" "${want_mtl}" at)
        if(at EQUAL -1)
            fail("${name}.mtl lacks ${want_mtl}:\n${got}")
        endif()
    endforeach()
elseif(CASE STREQUAL "passes")
    write_many_tiles("${SCRATCH}/scene/many.obj")
    if(NOT EMULATOR)
        # Too few open files for a pass: refused with the system's reason,
        # and the folders the run made are gone again.
        execute_process(COMMAND sh -c "ulimit -n 64 && exec \"$@\"" sh "${UNPACK}" many.obj
                                --layout files --out made/deep --quiet
                        WORKING_DIRECTORY "${SCRATCH}/scene" RESULT_VARIABLE status
                        ERROR_VARIABLE err)
        if(NOT status EQUAL 3 OR NOT err MATCHES "cannot create a file in made/deep/: Too many open files"
           OR EXISTS "${SCRATCH}/scene/made")
            fail("one file a tile under 64 open files: status ${status}\n${err}")
        endif()
    endif()
    set(command ${EMULATOR} "${UNPACK}" many.obj --layout files --quiet)
    if(NOT EMULATOR)
        # Fewer open files allowed than there are tiles: only a pass's are open.
        set(command sh -c "ulimit -n 200 && exec \"$@\"" sh ${command})
    endif()
    execute_process(COMMAND ${command} WORKING_DIRECTORY "${SCRATCH}/scene"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        fail("one file a tile for 300 tiles: status ${status}\n${err}")
    endif()
    foreach(k RANGE 299)
        math(EXPR u "${k} % 10")
        math(EXPR v "${k} / 10")
        math(EXPR udim "1001 + ${k}")
        file(READ "${SCRATCH}/scene/many_unpacked/many_${udim}.obj" got)
        string(REPLACE "\r\n" "\n" got "${got}")
        set(want "mtllib many.mtl\nv ${k} 0 0\nvt 0.25 0.5\nvt 0.75 0.5\nvt 0.5 0.75\n"
                 "usemtl default_${udim}\nf 1/1 1/2 1/3\n")
        string(JOIN "" want ${want})
        if(NOT got STREQUAL want)
            fail("many_${udim}.obj holds:\n${got}")
        endif()
    endforeach()
    file(READ "${SCRATCH}/scene/many_unpacked/many_untiled.obj" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    if(NOT got STREQUAL "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 2 0 0\nusemtl default\nf 1 2 3\n")
        fail("many_untiled.obj holds:\n${got}")
    endif()
    files_in("${SCRATCH}/scene/many_unpacked" made)
    list(LENGTH made count)
    if(NOT count EQUAL 302)
        fail("many_unpacked holds ${count} files: ${made}")
    endif()
    if(NOT EMULATOR AND NOT SANITIZE)
        # The memory is a pass's too: 1,500 tiles within 160 MB of address
        # space, where a buffer kept for each tile would take 400.
        write_many_tiles("${SCRATCH}/scene/wide.obj" 1500)
        execute_process(COMMAND sh -c "ulimit -v 160000 && exec \"$@\"" sh "${UNPACK}" wide.obj
                                --layout files --quiet
                        WORKING_DIRECTORY "${SCRATCH}/scene" RESULT_VARIABLE status
                        ERROR_VARIABLE err)
        if(NOT status EQUAL 0 OR NOT EXISTS "${SCRATCH}/scene/wide_unpacked/wide_2500.obj")
            fail("one file a tile for 1,500 tiles in 160 MB: status ${status}\n${err}")
        endif()
    endif()
elseif(CASE STREQUAL "code_pages")
    # Windows under Wine, as quarnel-split's case of the name: the code page
    # is the locale's (C.UTF-8 gives 1252, ja_JP.UTF-8 932, made here by
    # localedef), or UTF-8 through the manifest of UNPACK_UTF8. Names on disk
    # are UTF-8; the mesh's mtllib name and the MTL's map path are in the
    # code page's bytes (given as numbers), the MTL named as the map folder. In 932 the second byte of 表 and ソ is 0x5C, a '\\' alone.
    # The map names tile 1001 and the file of 1002 is beside it: taken as
    # the set only if the map's folder is found.
    # locale | program | mesh folder | mesh | --out (- for none) | map folder | its bytes
    set(table
        "C.UTF-8|${UNPACK}|Böden|café.obj|-|tëx|116,235,120"
        "C.UTF-8|${UNPACK}|m|x.obj|a’€|€|128"
        "ja_JP.UTF-8|${UNPACK}|日本|表.obj|-|ソ|131,92"
        "ja_JP.UTF-8|${UNPACK}|m|ソ.obj|表|表|149,92"
        "C.UTF-8|${UNPACK_UTF8}|Ωμ|日本.obj|😀|é|195,169")
    with_japanese_locale(table)
    set(case 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row locale program folder mesh out maps codes)
        math(EXPR case "${case} + 1")
        string(REPLACE "," ";" codes "${codes}")
        string(ASCII ${codes} maps_bytes)
        set(at "${SCRATCH}/${case}")
        file(WRITE "${at}/${folder}/${mesh}" "mtllib ${maps_bytes}.mtl\nusemtl m\nv 0 0 0\n"
                   "vt 0.5 0.5\nvt 1.5 0.5\nf 1/1 1/1 1/1\nf 1/2 1/2 1/2\n")
        file(WRITE "${at}/${folder}/${maps}.mtl" "newmtl m\nmap_Kd ${maps_bytes}/a.1001.png\n")
        file(WRITE "${at}/${folder}/${maps}/a.1001.png" "")
        file(WRITE "${at}/${folder}/${maps}/a.1002.png" "")
        string(REGEX REPLACE "\\.obj$" "" stem "${mesh}")
        set(out_option "")
        set(out_folder "${folder}/${stem}_unpacked")
        set(map_path "../${maps_bytes}/a.1002.png")
        if(NOT out STREQUAL "-")
            set(out_option --out "${out}")
            set(out_folder "${out}")
            set(map_path "../${folder}/${maps_bytes}/a.1002.png")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} LANG=${locale}
                                LOCPATH=${SCRATCH}/locales
                                ${EMULATOR} "${program}" "${folder}/${mesh}" ${out_option} --json
                        WORKING_DIRECTORY "${at}" RESULT_VARIABLE status
                        OUTPUT_VARIABLE manifest ERROR_VARIABLE err)
        string(JSON path ERROR_VARIABLE bad GET "${manifest}" outputs 0 path)
        string(JSON note ERROR_VARIABLE bad GET "${manifest}" notes 0)
        string(REPLACE "\\" "/" path "${path}")
        set(mtl "")
        if(EXISTS "${at}/${out_folder}/${stem}.mtl")
            file(READ "${at}/${out_folder}/${stem}.mtl" mtl)
        endif()
        string(FIND "${mtl}" "map_Kd ${map_path}" map_at)
        if(NOT status EQUAL 0 OR NOT EXISTS "${at}/${out_folder}/${stem}.obj"
           OR NOT path STREQUAL "${out_folder}/${stem}.obj" OR NOT note MATCHES "taken as its tile set"
           OR map_at EQUAL -1)
            file(GLOB_RECURSE made RELATIVE "${at}" "${at}/*")
            fail("${locale} ${folder}/${mesh} ${out_option}: status ${status}, expected "
                 "${out_folder}/${stem}.obj, made ${made}\n${manifest}${err}\n${stem}.mtl:\n${mtl}")
        endif()
    endforeach()
    # A character the code page cannot hold is refused, never read as another.
    file(WRITE "${SCRATCH}/日本.obj" "vt 0.5 0.5\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANG=C.UTF-8
                            ${EMULATOR} "${UNPACK}" "日本.obj"
                    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 2 OR NOT err MATCHES "code page 1252 cannot hold")
        fail("a name code page 1252 cannot hold: status ${status}\n${err}")
    endif()
elseif(CASE STREQUAL "progress")
    # Under `script`, standard error is a terminal: each pass is drawn there,
    # ending with the tiles it finished (one file a tile: 128 a pass after
    # the first), and nothing with --quiet or into a pipe.
    find_program(SCRIPT script REQUIRED)
    write_many_tiles("${SCRATCH}/scene/many.obj")
    # arguments | what the terminal shows after the first pass
    foreach(row IN ITEMS
            "scene.obj|\rpass 2/2: [^\r]*, 3/3 tiles done[^\r]*\r?\n"
            "many.obj --layout files|\rpass 2/4: [^\r]*, 128/300 tiles done[^\r]*\rpass 3/4: [^\r]*, 256/300 tiles done[^\r]*\rpass 4/4: [^\r]*, 300/300 tiles done[^\r]*\r?\n")
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 arguments)
        list(GET row 1 pattern)
        set(command "cd '${SCRATCH}/scene' && '${UNPACK}' ${arguments} --out tty")
        foreach(quiet IN ITEMS "" " --quiet")
            execute_process(COMMAND ${SCRIPT} -qec "${command}${quiet}" /dev/null
                            RESULT_VARIABLE status OUTPUT_VARIABLE terminal)
            if(NOT status EQUAL 0)
                fail("${arguments}${quiet} on a terminal: status ${status}\n${terminal}")
            elseif(quiet STREQUAL "")
                expect_match("${terminal}" "\rpass 1, finding tiles: [0-9.]+/[0-9.]+ MB"
                             "${arguments} on a terminal")
                expect_match("${terminal}" "${pattern}" "${arguments} on a terminal")
            elseif(terminal MATCHES "pass|tty/")
                fail("--quiet drew on the terminal:\n${terminal}")
            endif()
        endforeach()
        string(REPLACE " " ";" arguments "${arguments}")
        expect_unpack(0 ${arguments} --out pipe)
        if(err MATCHES "pass [0-9]" OR NOT out MATCHES "pipe/")
            fail("quarnel-unpack ${arguments} into pipes:\nstdout: ${out}\nstderr: ${err}")
        endif()
    endforeach()
elseif(CASE STREQUAL "paths")
    # How the mesh and the folder are given, and the paths the manifest
    # gives back: the folder as written, then the system's separator.
    # mesh given (words joined by ",") | path of the first output (Linux) |
    # (Windows) | --out (- for none; last, as it may end with a '\\')
    file(MAKE_DIRECTORY "${SCRATCH}/scene/folder")
    file(COPY_FILE "${SCRATCH}/scene/scene.obj" "${SCRATCH}/scene/folder/output.obj")
    file(COPY_FILE "${SCRATCH}/scene/scene.obj" "${SCRATCH}/scene/-dash.obj")
    set(table
        "folder|folder/output_unpacked/output.obj|folder\\output_unpacked\\output.obj|-"
        "folder/|a/b/output.obj|a/b\\output.obj|a/b"
        "--,-dash.obj|-dash_unpacked/-dash.obj|-dash_unpacked\\-dash.obj|-"
        "scene.obj|c/scene.obj|c/scene.obj|c/")
    if(UNPACK MATCHES "\\.exe$")
        list(APPEND table "scene.obj|-|a\\b\\scene.obj|a\\b" "scene.obj|-|d\\scene.obj|d\\")
    endif()
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row mesh linux_path windows_path out)
        string(REPLACE "," ";" mesh "${mesh}")
        set(expected "${linux_path}")
        if(UNPACK MATCHES "\\.exe$")
            set(expected "${windows_path}")
        endif()
        set(out_option "")
        if(NOT out STREQUAL "-")
            set(out_option --out "${out}")
        endif()
        expect_unpack(0 --json --quiet ${mesh} ${out_option})
        string(JSON path GET "${out}" outputs 0 path)
        string(REPLACE "\\" "/" on_disk "${path}")
        if(NOT path STREQUAL expected OR NOT EXISTS "${SCRATCH}/scene/${on_disk}")
            fail("quarnel-unpack ${mesh} ${out_option}: the first output is ${path}, not "
                 "${expected}\n${out}")
        endif()
    endforeach()
elseif(CASE STREQUAL "real")
    file(REMOVE_RECURSE "${SCRATCH}/real")
    file(COPY "${DATA}/real" DESTINATION "${SCRATCH}")
    # mesh ; options | status | a match in what it tells | in its OBJ | in its MTL
    foreach(row IN ITEMS
            "jacked.obj|0||usemtl skin_1002\nf 1/1/ 2/2/ 3/3/\nf 1/1/1 3/3/ 4/4/|newmtl skin_1002\nmap_Kd \\.\\./maps/skin\\.1002\\.png"
            "comments.obj|0||usemtl paint_1001\nf 1/1 2/2 3/3#c\nusemtl paint_1002\nf 1/4|map_Kd \\.\\./maps/paint\\.1002\\.png"
            "brick.obj|0|material brick has no UDIM maps: left as it is|vt 10 1\nvt 0 1\nvt -0\\.2 0\nusemtl brick\nf 1/1 2/2 3/3 4/4\n|newmtl brick\nmap_Kd \\.\\./maps/wal67ar_small\\.jpg"
            "brick.obj;--all|0|1 face lies in a tile without a UDIM number|usemtl brick_1006\nf 1/2 2/3 3/4 4/6\nusemtl brick\n|newmtl brick_1006\nmap_Kd \\.\\./maps/wal67ar_small\\.jpg"
            "wrap.obj|0|1 face lies in a tile without a UDIM number [^\n]*line 13: kept in their materials|usemtl skin_1001\nf 1/2 2/3 3/4\nusemtl skin\nf 1/5 2/6 4/1|newmtl skin\nmap_Kd \\.\\./maps/skin\\.<UDIM>\\.png"
            "nomtl.obj|0|material unknown is in no material file of the mesh: taken for a UDIM material|usemtl unknown_1002\n|newmtl unknown_1002"
            "utf8.obj;--json|0|\"name\": \"材质\\.004_1001\", \"source\": \"材质\\.004\"|usemtl 材质\\.004_1001|newmtl 材质\\.004_1001"
            "maps.obj|0|material wood_1011: map maps/skin\\.1011\\.png is missing|usemtl wood_1011|map_Kd C:/textures/wood\\.1011\\.png\nmap_Bump \\.\\./maps/skin\\.1011\\.png"
            "crlf.obj|0||^6d746c6c69622063726c662e6d746c0d0a762030203020300d0a|newmtl default_1002"
            "my scene.obj|0|the material file is named my_scene\\.mtl|^mtllib my_scene\\.mtl\n|newmtl skin_1002"
            "empty.obj|0|warning: no faces in empty\\.obj||"
            "binary.obj|0|warning: no faces in binary\\.obj||")
        string(REPLACE "|" ";" row "${row}")
        list(POP_BACK row want_mtl)
        list(POP_BACK row want_obj)
        list(POP_BACK row told)
        list(POP_BACK row want)
        list(GET row 0 mesh)
        file(REMOVE_RECURSE "${SCRATCH}/real/out")
        expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" ${want} ${row} --out out)
        expect_match("${out}${err}" "${told}" "quarnel-unpack ${row}")
        string(REGEX REPLACE "\\.obj$" "" stem "${mesh}")
        # Its line ends as bytes (file(READ) drops every CR of a text).
        if(mesh STREQUAL "crlf.obj")
            file(READ "${SCRATCH}/real/out/${stem}.obj" got HEX)
        else()
            file(READ "${SCRATCH}/real/out/${stem}.obj" got)
        endif()
        expect_match("${got}" "${want_obj}" "${mesh}'s unpacked OBJ")
        string(REPLACE " " "_" stem "${stem}")
        file(READ "${SCRATCH}/real/out/${stem}.mtl" got)
        expect_match("${got}" "${want_mtl}" "${mesh}'s unpacked MTL")
    endforeach()
    # Numbers of thousands of digits, in exponent and signed form, move exactly.
    string(REPEAT "2" 5000 twos)
    string(REPEAT "7" 4999 sevens)
    file(WRITE "${SCRATCH}/real/long.obj"
         "v 0 0 0\nvt 1.${twos}e0 0.5\nvt -0.${twos} 0.5\nf 1/1 1/1 1/1\nf 1/2 1/2 1/2\n")
    expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" 0 long.obj --quiet --out long
                   --material "<MATERIAL>_<U>_<V>")
    file(READ "${SCRATCH}/real/long/long.obj" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    string(FIND "${got}" "vt 0.${twos} 0.5\nvt 0.${sevens}8 0.5\n" at)
    if(at EQUAL -1)
        fail("long numbers unpacked as:\n${got}")
    endif()
    # A comment of 3 MB between faces, longer than any buffer: passed over by
    # the first pass, copied whole by the second, in both layouts.
    string(REPEAT "x" 3000000 filler)
    file(WRITE "${SCRATCH}/real/comment.obj"
         "v 0 0 0\nvt 1.5 0.5\nf 1/1 1/1 1/1\n# ${filler}\nusemtl b\nf 1/1 1/1 1/1\n")
    foreach(layout materials files)
        expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" 0 comment.obj --quiet
                       --layout ${layout} --out comment_${layout})
    endforeach()
    file(READ "${SCRATCH}/real/comment_materials/comment.obj" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    string(FIND "${got}" "vt 0.5 0.5\nusemtl default_1002\nf 1/1 1/1 1/1\n# ${filler}\nusemtl b_1002\n" at)
    if(at EQUAL -1)
        fail("a long comment between faces unpacked otherwise")
    endif()
    # The same where every line is read (indices counted back), on one
    # thread: the comment goes to the output in pieces, unchanged.
    file(WRITE "${SCRATCH}/real/back.obj"
         "v 0 0 0\nvt 1.5 0.5\nf -1/-1 -1/-1 -1/-1\n# ${filler}\nusemtl b\nf -1/-1 -1/-1 -1/-1\n")
    expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" 0 back.obj --quiet --threads 1
                   --out back)
    file(READ "${SCRATCH}/real/back/back.obj" got)
    string(REPLACE "\r\n" "\n" got "${got}")
    string(FIND "${got}" "f 1/1 1/1 1/1\n# ${filler}\nusemtl b_1002\nf 1/1 1/1 1/1\n" at)
    if(at EQUAL -1)
        fail("a long comment between faces counted back unpacked otherwise")
    endif()
    # Out of memory (a face line of 256 MB, held whole, under a limit of 400
    # MB): told as an output that cannot be written, in the manifest too,
    # nothing left. Not with the sanitizers, whose shadow memory needs more.
    if(NOT UNPACK MATCHES "\\.exe$" AND NOT SANITIZE)
        execute_process(COMMAND sh -c "{ printf f; head -c 268435456 /dev/zero | tr '\\000' ' '; } > nul.obj"
                        WORKING_DIRECTORY "${SCRATCH}/real")
        execute_process(COMMAND sh -c "ulimit -v 400000 && exec \"$0\" nul.obj --json --quiet"
                                "${UNPACK}"
                        WORKING_DIRECTORY "${SCRATCH}/real" RESULT_VARIABLE status
                        OUTPUT_VARIABLE out ERROR_VARIABLE err)
        string(JSON written ERROR_VARIABLE bad GET "${out}" written)
        if(NOT status EQUAL 3 OR NOT err MATCHES "out of memory" OR NOT written STREQUAL "OFF"
           OR EXISTS "${SCRATCH}/real/nul_unpacked")
            fail("out of memory: status ${status}\n${out}${err}")
        endif()
        # A line of 256 MB that no pass reads (NULs, no line end) is not
        # held, so the same limit is enough.
        file(REMOVE "${SCRATCH}/real/nul.obj")
        execute_process(COMMAND truncate -s 256M nul.obj WORKING_DIRECTORY "${SCRATCH}/real")
        execute_process(COMMAND sh -c "ulimit -v 400000 && exec \"$0\" nul.obj --quiet"
                                "${UNPACK}"
                        WORKING_DIRECTORY "${SCRATCH}/real" RESULT_VARIABLE status
                        OUTPUT_VARIABLE out ERROR_VARIABLE err)
        file(SIZE "${SCRATCH}/real/nul_unpacked/nul.obj" size)
        if(NOT status EQUAL 0 OR NOT size GREATER 268435456)
            fail("a line of 256 MB no pass reads: status ${status}\n${out}${err}")
        endif()
        file(REMOVE_RECURSE "${SCRATCH}/real/nul.obj" "${SCRATCH}/real/nul_unpacked")
        # Nor is a comment of 256 MB among faces whose indices count back,
        # which the second pass reads line by line on one thread.
        execute_process(COMMAND sh -c "{ printf 'v 0 0 0\\nvt 1.5 0.5\\nf -1/-1 -1/-1 -1/-1\\n# '; head -c 268435456 /dev/zero | tr '\\000' x; printf '\\nf -1/-1 -1/-1 -1/-1\\n'; } > back.obj"
                        WORKING_DIRECTORY "${SCRATCH}/real")
        execute_process(COMMAND sh -c "ulimit -v 400000 && exec \"$0\" back.obj --quiet --threads 1 --out back_long"
                                "${UNPACK}"
                        WORKING_DIRECTORY "${SCRATCH}/real" RESULT_VARIABLE status
                        OUTPUT_VARIABLE out ERROR_VARIABLE err)
        file(SIZE "${SCRATCH}/real/back_long/back.obj" size)
        if(NOT status EQUAL 0 OR NOT size GREATER 268435456)
            fail("a comment of 256 MB among faces counted back: status ${status}\n${out}${err}")
        endif()
        file(REMOVE_RECURSE "${SCRATCH}/real/back.obj" "${SCRATCH}/real/back_long")
    endif()
    # --out a link to a folder elsewhere: map paths lead from where the files are.
    if(NOT UNPACK MATCHES "\\.exe$")
        file(MAKE_DIRECTORY "${SCRATCH}/real/elsewhere/a/b" "${SCRATCH}/real/links")
        file(CREATE_LINK ../elsewhere/a/b "${SCRATCH}/real/links/out" SYMBOLIC)
        expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" 0 jacked.obj --quiet
                       --out links/out)
        file(STRINGS "${SCRATCH}/real/links/out/jacked.mtl" map REGEX "^map_Kd ")
        string(REGEX REPLACE "^map_Kd " "" map "${map}")
        if(NOT map STREQUAL "../../../maps/skin.1002.png"
           OR NOT EXISTS "${SCRATCH}/real/links/out/${map}")
            fail("through a linked --out the map is ${map}")
        endif()
    endif()
elseif(CASE STREQUAL "blender")
    if(NOT BLENDER)
        message("SKIPPED: blender is not installed (scripts/install-deps.sh installs it)")
        return()
    endif()
    file(REMOVE_RECURSE "${SCRATCH}/real")
    file(COPY "${DATA}/real" DESTINATION "${SCRATCH}")
    # jacked.obj's empty normal fields crash Blender 3.4's importer.
    file(GLOB meshes RELATIVE "${SCRATCH}/real" "${SCRATCH}/real/*.obj")
    list(REMOVE_ITEM meshes jacked.obj)
    set(pairs "")
    foreach(mesh IN LISTS meshes)
        string(REGEX REPLACE "\\.obj$" "" stem "${mesh}")
        expect_program(quarnel-unpack "${UNPACK}" "${SCRATCH}/real" 0 "${mesh}" --quiet
                       --out "out/${stem}")
        list(APPEND pairs "${SCRATCH}/real/${mesh}" "${SCRATCH}/real/out/${stem}/${stem}.obj")
    endforeach()
    execute_process(COMMAND "${BLENDER}" -b --factory-startup --python-exit-code 1
                            -P "${CMAKE_CURRENT_LIST_DIR}/blender_same_faces.py" -- ${pairs}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        fail("Blender reads an unpacked mesh otherwise:\n${out}${err}")
    endif()
elseif(CASE STREQUAL "gltf" OR CASE STREQUAL "gltf_validator")
    if(NOT GLTFPACK)
        message("SKIPPED: gltfpack is not installed (scripts/install-deps.sh installs it)")
        return()
    endif()
    if(CASE STREQUAL "gltf_validator")
        find_program(npm NAMES npm)
        find_program(node NAMES node nodejs)
        set(validator "${NPM_PREFIX}/node_modules/gltf-validator")
        if(npm AND node AND NOT EXISTS "${validator}/package.json")
            execute_process(COMMAND "${npm}" install --no-audit --no-fund --prefix "${NPM_PREFIX}"
                                    gltf-validator
                            RESULT_VARIABLE installed OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
        endif()
        if(NOT npm OR NOT node OR NOT EXISTS "${validator}/package.json")
            message("SKIPPED: npm cannot install gltf-validator here (no npm, node or network)")
            return()
        endif()
    endif()
    # The scene with an image a tile (the fixture's are empty files).
    copy_scene()
    foreach(pair IN ITEMS "skin.1001;wood.1001" "skin.1002;wood.1002" "paint.1001;metal.1011"
                          "paint.1002;metal.1001")
        list(GET pair 0 from)
        list(GET pair 1 to)
        file(COPY_FILE "${DATA}/real/maps/${from}.png" "${SCRATCH}/scene/textures/${to}.png")
    endforeach()
    # gltfpack 0.18 reads a map statement's options (-s 1 1) as its file.
    file(READ "${SCRATCH}/scene/scene.mtl" mtl)
    string(REPLACE "map_Kd -s 1 1 " "map_Kd " mtl "${mtl}")
    file(WRITE "${SCRATCH}/scene/scene.mtl" "${mtl}")
    expect_unpack(0 scene.obj --out out --quiet)
    execute_process(COMMAND "${GLTFPACK}" -i out/scene.obj -o scene.glb
                    WORKING_DIRECTORY "${SCRATCH}/scene" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        fail("gltfpack -i out/scene.obj -o scene.glb: ${status}\n${out}${err}")
    endif()
    if(CASE STREQUAL "gltf")
        set(check "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/gltf_check.py" scene.glb
                  textures/wood.1001.png textures/wood.1002.png textures/metal.1011.png)
    else()
        set(check "${node}" "${CMAKE_CURRENT_LIST_DIR}/gltf_validate.js" "${validator}" scene.glb)
    endif()
    execute_process(COMMAND ${check} WORKING_DIRECTORY "${SCRATCH}/scene"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        fail("${CASE}: scene.glb:\n${out}${err}")
    endif()
else()
    fail("unknown CASE ${CASE}")
endif()
