cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0140 NEW)
# quarnel-split run as a pipeline runs it, one group of checks per CASE:
#   same_as_module  its tiles against processUvTiles' (through quarnel-host)
#                   on the sample and generated meshes, numbered and u/v
#   names           the naming patterns, and those refused before writing
#   exit_codes      the exit status of each failure class
#   manifest        --json against the files on disk, also after a failure
#   progress        drawn under a pseudo-terminal, absent otherwise
#   code_pages      (Windows) paths outside ASCII in code pages 1252, 932, UTF-8,
#                   of quarnel-split and quarnel-tiles
#   failure_reasons (Linux, as root) the system's reason for a tile that
#                   cannot be written: permission, a full disk
#   in_place_refusals (as root) a tile refused in place, in an append-only
#                   folder, because its name is a link or a second name
# -DCASE=... -DSPLIT=<program> -DHOST=<quarnel-host> -DEMULATOR=<wrapper or empty>
# -DSPLIT_UTF8=<the program built with the UTF-8 code page> (Windows)
# -DTILES=<quarnel-tiles> -DTILES_UTF8=<it with the UTF-8 code page> (Windows)
# -DSAMPLE=<the sample mesh> -DSCRATCH=<folder>
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

include("${CMAKE_CURRENT_LIST_DIR}/program_test_helpers.cmake")

# Runs quarnel-split with ARGN; sets status, out and err in the caller.
function(run_split)
    run_program("${SPLIT}" "" ${ARGN})
    return(PROPAGATE status out err)
endfunction()

function(expect_split expected_status)
    expect_program(quarnel-split "${SPLIT}" "" "${expected_status}" ${ARGN})
    return(PROPAGATE out err)
endfunction()

# A mesh whose texture coordinates occupy `tiles` (a list of u:v), written
# with `line_end`, a third number or a comment on some lines, coordinates
# outside every tile and no line end after the last line.
function(generate_mesh path line_end tiles)
    set(text "# generated\nmtllib m.mtl\no part\n")
    set(index 0)
    foreach(tile IN LISTS tiles)
        string(REPLACE ":" ";" uv "${tile}")
        list(GET uv 0 u)
        list(GET uv 1 v)
        math(EXPR index "${index} + 1")
        string(APPEND text "v ${index}.0 0.5 -1\nvt ${u}.25 ${v}.75\nvt ${u}.5 ${v}.125 0.0\n"
                           "vt ${u}.0 ${v}.999 # edge\nvn 0 0 1\n"
                           "vt -0.5 ${v}.5\nf ${index}/${index} ${index}/${index} ${index}/${index}\n")
    endforeach()
    string(APPEND text "vt 512.5 0.5\ns off")
    string(REPLACE "\n" "${line_end}" text "${text}")
    file(WRITE "${path}" "${text}")
endfunction()

# The tiles of a mesh split by processUvTiles in a copy of its own folder.
function(split_by_module mesh value folder)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${mesh}" "${folder}/output.obj")
    execute_process(COMMAND ${EMULATOR} "${HOST}" "processUvTiles '${folder}/' ${value}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES "^Opening file:.*\n1\r?\n$")
        fail("processUvTiles ${folder}/ ${value}: status ${status}\n${out}${err}")
    endif()
    file(REMOVE "${folder}/output.obj")
endfunction()

# The same files, byte for byte, in both folders.
function(expect_same_files expected actual)
    files_in("${expected}" expected_names)
    files_in("${actual}" actual_names)
    if(NOT expected_names STREQUAL actual_names OR NOT expected_names)
        fail("tile files differ:\n  processUvTiles: ${expected_names}\n  quarnel-split:  ${actual_names}")
    endif()
    foreach(name IN LISTS expected_names)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${expected}/${name}"
                                "${actual}/${name}" RESULT_VARIABLE different)
        if(different)
            fail("${name} of quarnel-split differs from processUvTiles'")
        endif()
    endforeach()
endfunction()

if(CASE STREQUAL "same_as_module")
    # 70 tiles: more than one batch of the writer. Tiles of u 10 and more
    # are named by u and v even in numbered mode.
    set(many "")
    foreach(u RANGE 0 11)
        foreach(v RANGE 0 5)
            list(APPEND many "${u}:${v}")
        endforeach()
    endforeach()
    generate_mesh("${SCRATCH}/many.obj" "\n" "${many}")
    generate_mesh("${SCRATCH}/crlf.obj" "\r\n" "0:0;1:0;0:1;10:0;511:511")
    file(WRITE "${SCRATCH}/none.obj" "v 0 0 0\nf 1 1 1\n")
    foreach(mesh IN ITEMS "${SAMPLE}" "${SCRATCH}/many.obj" "${SCRATCH}/crlf.obj")
        get_filename_component(stem "${mesh}" NAME_WE)
        foreach(names_value IN ITEMS "numbered;1" "uv;0")
            list(GET names_value 0 names)
            list(GET names_value 1 value)
            set(base "${SCRATCH}/${stem}-${names}")
            split_by_module("${mesh}" ${value} "${base}-module")
            expect_split(0 "${mesh}" --out "${base}-split" --names ${names})
            expect_same_files("${base}-module" "${base}-split")
        endforeach()
    endforeach()
    # The default folder is the mesh's; no tile writes no file and succeeds.
    file(MAKE_DIRECTORY "${SCRATCH}/beside")
    file(COPY_FILE "${SAMPLE}" "${SCRATCH}/beside/scene.obj")
    expect_split(0 "${SCRATCH}/beside/scene.obj")
    files_in("${SCRATCH}/beside" names)
    if(NOT names STREQUAL "scene.obj;tile_1001.obj;tile_1002.obj;tile_1011.obj;tile_1012.obj")
        fail("quarnel-split without --out wrote beside the mesh: ${names}")
    endif()
    # A folder is the output.obj in it, as for processUvTiles and quarnel-tiles.
    file(MAKE_DIRECTORY "${SCRATCH}/folder")
    file(COPY_FILE "${SAMPLE}" "${SCRATCH}/folder/output.obj")
    expect_split(0 "${SCRATCH}/folder")
    files_in("${SCRATCH}/folder" names)
    if(NOT names STREQUAL "output.obj;tile_1001.obj;tile_1002.obj;tile_1011.obj;tile_1012.obj")
        fail("quarnel-split of a folder: ${names}")
    endif()
    expect_split(0 "${SCRATCH}/none.obj" --out "${SCRATCH}/none-tiles")
    if(NOT out MATCHES "^0 of 0 tile files written" OR EXISTS "${SCRATCH}/none-tiles" OR
       NOT err MATCHES "warning: no texture coordinates in any tile in .*none.obj: no tile files")
        fail("a mesh without tiles: ${out}")
    endif()

elseif(CASE STREQUAL "names")
    generate_mesh("${SCRATCH}/tiles.obj" "\n" "0:0;1:0;2:3")
    generate_mesh("${SCRATCH}/wide.obj" "\n" "0:1;10:0")
    # pattern | mesh | expected files, or "refused: <message>"
    set(table
        "<NAME>.<UDIM>.obj|tiles|tiles.1001.obj,tiles.1002.obj,tiles.1033.obj"
        "T_<UVTILE>.obj|tiles|T_u1_v1.obj,T_u2_v1.obj,T_u3_v4.obj"
        "<U>-<V>.obj|tiles|0-0.obj,1-0.obj,2-3.obj"
        "<V><U>|tiles|00,01,32"
        "numbered|wide|tile_1011.obj,tile_u10_v0.obj"
        "uv|wide|tile_u0_v1.obj,tile_u10_v0.obj"
        "<UDIM>.obj|wide|refused: tile u10 v0 has no <UDIM> number .*. name such tiles with <UVTILE>"
        "tile_<U>.obj|wide|tile_0.obj,tile_10.obj"
        "<udim>.%(UVTILE)d.obj|tiles|1001.u1_v1.obj,1002.u2_v1.obj,1033.u3_v4.obj"
        "<Name>_%(UDIM)d|tiles|tiles_1001,tiles_1002,tiles_1033"
        "same.obj|tiles|refused: holds no tile token (<UDIM>, <UVTILE>, <U> or <V>), so every tile would be named same.obj"
        "<NAME>.obj|wide|refused: so every tile would be named wide.obj"
        "<V>.obj|tiles|refused: tiles u0 v0 and u1 v0 would both be named 0.obj"
        "sub/<UDIM>.obj|tiles|refused: holds a path separator"
        "sub\\<UDIM>.obj|tiles|refused: holds a path separator"
        ".~tile_<UDIM>.partial|tiles|refused: a name of the split's temporaries"
        ".~tile.<U><V>0000|tiles|refused: tile u0 v0 would be named .~tile.000000"
        ".~tile.<UDIM>|tiles|.~tile.1001,.~tile.1002,.~tile.1033"
        "<UDIM|tiles|refused: unknown token '<UDIM' in"
        "<W>.obj|tiles|refused: unknown token '<W>' in the name pattern '<W>.obj'"
        "%(U)d.obj|tiles|refused: unknown token '%(U)d'"
        "50%(<U>).obj|tiles|refused: unknown token '%(<U>).obj'"
        "50%_<U>.obj|tiles|50%_0.obj,50%_1.obj,50%_2.obj")
    set(case 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 pattern)
        list(GET row 1 mesh)
        list(GET row 2 expected)
        math(EXPR case "${case} + 1")
        set(out_folder "${SCRATCH}/out-${case}")
        run_split("${SCRATCH}/${mesh}.obj" --out "${out_folder}" --names "${pattern}")
        if(expected MATCHES "^refused: (.*)")
            set(message "${CMAKE_MATCH_1}")
            string(REPLACE "<" "[<]" message "${message}") # a regular expression
            string(REPLACE "(" "[(]" message "${message}")
            string(REPLACE ")" "[)]" message "${message}")
            if(NOT status EQUAL 2 OR NOT err MATCHES "${message}" OR EXISTS "${out_folder}")
                fail("--names '${pattern}': status ${status}, folder made: "
                     "${out_folder}, expected a refusal saying '${message}':\n${out}${err}")
            endif()
        else()
            string(REPLACE "," ";" expected "${expected}")
            list(SORT expected)
            files_in("${out_folder}" names)
            if(NOT status EQUAL 0 OR NOT names STREQUAL expected)
                fail("--names '${pattern}' on ${mesh}: status ${status}, files ${names}, not ${expected}\n${err}")
            endif()
        endif()
    endforeach()
    # Names Windows cannot hold: refused there before writing, warned of elsewhere.
    foreach(pattern IN ITEMS "a:<UDIM>.obj" "<UDIM>|.obj" "<UDIM>." "nul.<UDIM>" "Com1.<U>" "<U>\t")
        set(out_folder "${SCRATCH}/windows-names")
        file(REMOVE_RECURSE "${out_folder}")
        run_split("${SCRATCH}/tiles.obj" --out "${out_folder}" --names "${pattern}")
        if(SPLIT MATCHES "[.]exe$")
            if(NOT status EQUAL 2 OR NOT err MATCHES "which Windows cannot hold" OR
               EXISTS "${out_folder}")
                fail("--names '${pattern}' on Windows: status ${status}\n${err}")
            endif()
        elseif(NOT err MATCHES "warning: the tile name [^\n]* Windows cannot hold")
            fail("--names '${pattern}' on Linux gave no warning: status ${status}\n${err}")
        endif()
    endforeach()
    # The guide's cmd forms run from a .bat file under Wine's cmd, where a
    # lone % is read by cmd: %%(UDIM)d reaches the program as %(UDIM)d.
    if(SPLIT MATCHES "[.]exe$")
        file(MAKE_DIRECTORY "${SCRATCH}/bat")
        file(COPY_FILE "${SCRATCH}/tiles.obj" "${SCRATCH}/bat/body.obj")
        string(REGEX REPLACE "^/" "Z:/" split_exe "${SPLIT}")
        string(REPLACE "/" "\\" split_exe "${split_exe}")
        file(WRITE "${SCRATCH}/bat/split.bat"
             "@echo off\r\n"
             "\"${split_exe}\" body.obj --out named --names \"<NAME>.<UDIM>.obj\" --quiet\r\n"
             "\"${split_exe}\" body.obj --out houdini --names \"%%(UDIM)d.obj\" --quiet\r\n")
        execute_process(COMMAND ${EMULATOR} cmd /c split.bat WORKING_DIRECTORY "${SCRATCH}/bat"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        files_in("${SCRATCH}/bat/named" named)
        files_in("${SCRATCH}/bat/houdini" houdini)
        if(NOT status EQUAL 0 OR NOT named STREQUAL "body.1001.obj;body.1002.obj;body.1033.obj" OR
           NOT houdini STREQUAL "1001.obj;1002.obj;1033.obj")
            fail("the guide's .bat forms under cmd: status ${status}, files ${named} and "
                 "${houdini}\n${out}${err}")
        endif()
    endif()
    # A tile named as the mesh itself is refused, and the mesh stays.
    file(WRITE "${SCRATCH}/single.obj" "vt 0.5 0.5\n")
    expect_split(2 "${SCRATCH}/single.obj" --names "single.obj")
    file(READ "${SCRATCH}/single.obj" mesh)
    if(NOT err MATCHES "would replace the mesh" OR NOT mesh STREQUAL "vt 0.5 0.5\n")
        fail("a tile named as the mesh: ${err}")
    endif()
    # A link at a tile name that points at the mesh is replaced by the tile,
    # and the mesh stays. Under Wine, which shows the link as the mesh, it is
    # refused as the mesh is.
    file(MAKE_DIRECTORY "${SCRATCH}/linked")
    file(WRITE "${SCRATCH}/linked/output.obj" "vt 0.5 0.5\n")
    file(CREATE_LINK output.obj "${SCRATCH}/linked/tile_1001.obj" SYMBOLIC)
    if(EMULATOR)
        expect_split(2 "${SCRATCH}/linked/output.obj")
    else()
        expect_split(0 "${SCRATCH}/linked/output.obj")
        if(IS_SYMLINK "${SCRATCH}/linked/tile_1001.obj")
            fail("a link at a tile name to the mesh was not replaced")
        endif()
    endif()
    file(READ "${SCRATCH}/linked/output.obj" mesh)
    if(NOT mesh STREQUAL "vt 0.5 0.5\n")
        fail("a link at a tile name to the mesh: the mesh changed")
    endif()

elseif(CASE STREQUAL "exit_codes")
    file(MAKE_DIRECTORY "${SCRATCH}/readonly")
    file(WRITE "${SCRATCH}/readonly/tile_1002.obj" "old")
    file(CHMOD "${SCRATCH}/readonly/tile_1002.obj" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    # status | message | arguments, separated by ","
    set(table
        "1|cannot read the mesh .*no-such\\.obj: no such file|${SCRATCH}/no-such.obj"
        "1|cannot read the mesh .*[/\\]output\\.obj: no such file|${SCRATCH}"
        "3|cannot create the tile file .*tile_1002\\.obj: it is read-only and is never replaced|${SAMPLE},--out,${SCRATCH}/readonly"
        "2|unknown option '--jsn'|${SAMPLE},--jsn"
        "2|--names needs a value|${SAMPLE},--names"
        "2|no mesh given|--json"
        "2|one mesh at a time|${SAMPLE},${SAMPLE}"
        "0|usage: quarnel-split MESH .*Exit status:|--help")
    if(NOT SPLIT MATCHES "[.]exe$")
        list(APPEND table "1|cannot read the mesh /dev/null: not a regular file|/dev/null")
    endif()
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        string(REPLACE "," ";" row "${row}")
        list(POP_FRONT row expected_status message)
        run_split(${row})
        if(NOT status EQUAL expected_status OR NOT "${out}${err}" MATCHES "${message}")
            fail("quarnel-split ${row}: status ${status}, not ${expected_status} with '${message}':\n${out}${err}")
        endif()
    endforeach()
    # The tile before the read-only one was written, it and those after kept.
    files_in("${SCRATCH}/readonly" names)
    file(READ "${SCRATCH}/readonly/tile_1002.obj" kept)
    if(NOT names STREQUAL "tile_1001.obj;tile_1002.obj;tile_1011.obj" OR NOT kept STREQUAL "old")
        fail("after a read-only tile: ${names}, tile_1002.obj holds '${kept}'")
    endif()

elseif(CASE STREQUAL "manifest")
    # json_tiles(<json>): checks each tile against the disk; sets written_names.
    function(check_manifest json)
        string(JSON schema GET "${json}" schema)
        string(JSON count LENGTH "${json}" tiles)
        if(NOT schema EQUAL 1)
            fail("manifest schema ${schema}:\n${json}")
        endif()
        set(written_names "")
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON tile GET "${json}" tiles ${i})
            foreach(field u v name path bytes written)
                string(JSON ${field} GET "${tile}" ${field})
            endforeach()
            string(JSON udim ERROR_VARIABLE no_udim GET "${tile}" udim)
            math(EXPR number "1001 + ${u} + 10 * ${v}")
            if(NOT udim EQUAL number)
                fail("tile ${i} has udim '${udim}', not ${number}:\n${json}")
            endif()
            string(REPLACE "\\" "/" path "${path}") # Windows' separator, read here
            get_filename_component(on_disk "${path}" NAME)
            if(NOT on_disk STREQUAL name)
                fail("tile ${i}: path ${path} does not end in its name ${name}")
            endif()
            if(written)
                file(SIZE "${path}" size)
                if(NOT size EQUAL bytes)
                    fail("${path} holds ${size} bytes, the manifest says ${bytes}")
                endif()
                list(APPEND written_names "${name}")
            endif()
        endforeach()
        string(JSON written_count GET "${json}" written)
        list(LENGTH written_names listed)
        if(NOT written_count EQUAL listed)
            fail("manifest says ${written_count} written, lists ${listed}")
        endif()
        set(written_names "${written_names}" PARENT_SCOPE)
    endfunction()

    expect_split(0 "${SAMPLE}" --out "${SCRATCH}/all" --json)
    check_manifest("${out}")
    files_in("${SCRATCH}/all" names)
    string(JSON failure TYPE "${out}" failure)
    string(JSON mesh GET "${out}" mesh)
    if(NOT written_names STREQUAL "tile_1001.obj;tile_1011.obj;tile_1002.obj;tile_1012.obj" OR
       NOT names STREQUAL "tile_1001.obj;tile_1002.obj;tile_1011.obj;tile_1012.obj" OR
       NOT failure STREQUAL "NULL" OR NOT mesh STREQUAL "${SAMPLE}")
        fail("manifest of the sample (${names}):\n${out}")
    endif()
    # After a failure: the tile before it written, the failing one named with its reason.
    file(MAKE_DIRECTORY "${SCRATCH}/failed")
    file(WRITE "${SCRATCH}/failed/tile_1011.obj" "old")
    file(CHMOD "${SCRATCH}/failed/tile_1011.obj" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    expect_split(3 "${SAMPLE}" --out "${SCRATCH}/failed" --json)
    check_manifest("${out}")
    string(JSON failed_name GET "${out}" failure name)
    string(JSON reason GET "${out}" failure reason)
    string(JSON kind GET "${out}" failure kind)
    if(NOT written_names STREQUAL "tile_1001.obj" OR NOT failed_name STREQUAL "tile_1011.obj" OR
       NOT kind STREQUAL "read_only" OR
       NOT reason STREQUAL "cannot create the tile file: it is read-only and is never replaced")
        fail("manifest after a failure:\n${out}")
    endif()
    # Whatever the failure, a manifest that says it: status | kind | reason |
    # written | arguments, separated by ","
    file(WRITE "${SCRATCH}/a-file" "")
    file(MAKE_DIRECTORY "${SCRATCH}/no-mesh-here")
    set(table
        "1|mesh_missing|cannot read the mesh .*no-such.obj: no such file|0|${SCRATCH}/no-such.obj"
        "1|mesh_missing|no-mesh-here[/\\]output.obj: no such file|0|${SCRATCH}/no-mesh-here"
        "2|naming_refused|would both be named 0.obj|0|${SAMPLE},--names,<V>.obj"
        "2|naming_refused|unknown token '<W>'|0|${SAMPLE},--names,<W>.obj"
        "2|bad_command_line|unknown option '--jsn'|0|--jsn,${SAMPLE}"
        "2|bad_command_line|no mesh given|0|--out,${SCRATCH}/none"
        "3|output_failed|cannot make the folder .*a-file/sub[/\\]: .+|0|${SAMPLE},--out,${SCRATCH}/a-file/sub")
    if(NOT EMULATOR)
        list(APPEND table "1|mesh_unreadable|/dev/null: not a regular file|0|/dev/null")
    endif()
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        string(REPLACE "," ";" row "${row}")
        list(POP_FRONT row expected_status expected_kind message expected_written)
        expect_split(${expected_status} --json ${row})
        string(JSON reason ERROR_VARIABLE bad GET "${out}" failure reason)
        string(JSON kind ERROR_VARIABLE bad GET "${out}" failure kind)
        string(JSON written ERROR_VARIABLE bad GET "${out}" written)
        if(bad OR NOT reason MATCHES "${message}" OR NOT kind STREQUAL expected_kind OR
           NOT written EQUAL expected_written)
            fail("manifest of quarnel-split ${row}: ${bad}\n${out}${err}")
        endif()
    endforeach()
    # A texture-coordinate line without a number takes the last line's
    # coordinates: warned of, with the first one's line, in the manifest too.
    file(WRITE "${SCRATCH}/garbled.obj" "v 0 0 0\nvt 0.5 0.5\nvt 1.5 0.5\r\nvt banana 0.5\nvt\n")
    expect_split(0 "${SCRATCH}/garbled.obj" --out "${SCRATCH}/garbled" --json)
    string(JSON warning GET "${out}" warnings 0)
    if(NOT warning STREQUAL "2 texture-coordinate lines hold no number (the first on line 4): each takes the coordinates of the line before it")
        fail("a vt line without a number:\n${out}${err}")
    endif()
    # A naming refused for a tile it gives no name leaves that tile's name
    # null and says why, rather than a name no file could have.
    file(WRITE "${SCRATCH}/wide.obj" "vt 0.5 0.5\nvt 10.5 0.5\n")
    foreach(pattern "<NAME>.<UDIM>.obj" "x_<UDIM>_<U>.obj")
        expect_split(2 "${SCRATCH}/wide.obj" --names "${pattern}" --dry-run --json)
        string(JSON named GET "${out}" tiles 0 name)
        string(JSON name_type TYPE "${out}" tiles 1 name)
        string(JSON path_type TYPE "${out}" tiles 1 path)
        string(JSON unnamed GET "${out}" tiles 1 unnamed)
        if(NOT named MATCHES "1001" OR NOT name_type STREQUAL "NULL" OR
           NOT path_type STREQUAL "NULL" OR NOT unnamed MATCHES "no <UDIM> number")
            fail("the unnamed tile of '${pattern}':\n${out}")
        endif()
    endforeach()
    # A dry run says so in its manifest, also when it is refused, and makes
    # no folder: status | arguments, separated by ","
    set(table
        "0|${SAMPLE}"
        "2|${SAMPLE},--names,<V>.obj"
        "1|${SCRATCH}/no-such.obj")
    if(SPLIT MATCHES "[.]exe$") # a name Windows cannot hold, refused there
        list(APPEND table "2|${SAMPLE},--names,<UDIM>*.obj")
    endif()
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        string(REPLACE "," ";" row "${row}")
        list(POP_FRONT row expected_status)
        expect_split(${expected_status} --json --dry-run --out "${SCRATCH}/dry" ${row})
        string(JSON dry_run ERROR_VARIABLE bad GET "${out}" dry_run)
        if(bad OR NOT dry_run OR EXISTS "${SCRATCH}/dry")
            fail("manifest of quarnel-split --dry-run ${row}: ${bad}\n${out}${err}")
        endif()
    endforeach()
    # Standard output that cannot be written, told as such once every tile is:
    # on a full device, or closed.
    if(NOT EMULATOR)
        find_program(SH sh REQUIRED)
        foreach(row IN ITEMS "full|>/dev/full|No space left on device"
                             "closed|>&-|Bad file descriptor")
            string(REPLACE "|" ";" row "${row}")
            list(POP_FRONT row what redirection reason)
            execute_process(COMMAND ${SH} -c "exec \"$0\" \"$1\" --out \"$2\" --json ${redirection}"
                                    "${SPLIT}" "${SAMPLE}" "${SCRATCH}/${what}"
                            RESULT_VARIABLE status ERROR_VARIABLE err)
            files_in("${SCRATCH}/${what}" names)
            if(NOT status EQUAL 5 OR NOT names STREQUAL
               "tile_1001.obj;tile_1002.obj;tile_1011.obj;tile_1012.obj" OR NOT err MATCHES
               "cannot write to standard output: ${reason} \\(every tile file was written\\)")
                fail("standard output ${what}: status ${status}, files ${names}\n${err}")
            endif()
        endforeach()
    endif()

elseif(CASE STREQUAL "progress")
    # Under `script`, stderr is a terminal; the progress line is drawn there
    # (and nowhere with --quiet), and never into a pipe.
    find_program(SCRIPT script REQUIRED)
    set(command "'${SPLIT}' '${SAMPLE}' --out '${SCRATCH}/tty'")
    foreach(quiet IN ITEMS "" " --quiet")
        execute_process(COMMAND ${SCRIPT} -qec "${command}${quiet}" /dev/null
                        RESULT_VARIABLE status OUTPUT_VARIABLE terminal ERROR_VARIABLE err)
        if(quiet STREQUAL "")
            if(NOT status EQUAL 0 OR NOT terminal MATCHES "\rpass 1, finding tiles: [0-9.]+/[0-9.]+ MB"
               OR NOT terminal MATCHES "\rpass 2/2: [0-9.]+/[0-9.]+ MB[^\r]*, 4/4 tiles done[^\n]*\r?\n")
                fail("progress on a terminal: status ${status}\n${terminal}${err}")
            endif()
        elseif(terminal MATCHES "MB read" OR terminal MATCHES "tile_1001")
            fail("--quiet drew on the terminal:\n${terminal}")
        endif()
    endforeach()
    # In a narrow terminal every redraw fits in one column less: none wraps
    # (the sample's lines are about 40 wide).
    execute_process(COMMAND ${SCRIPT} -qec "stty cols 24; ${command}" /dev/null
                    RESULT_VARIABLE status OUTPUT_VARIABLE terminal)
    string(ASCII 27 escape)
    string(REPLACE "${escape}[K" "" terminal "${terminal}") # "clear to the line's end"
    string(REGEX MATCHALL "\r[^\r\n]*" redraws "${terminal}")
    foreach(redraw IN LISTS redraws)
        string(LENGTH "${redraw}" length)
        if(length GREATER 24) # the \r and 23 columns
            fail("a progress line wider than 23 columns:${redraw}")
        endif()
    endforeach()
    if(NOT redraws)
        fail("no progress in 24 columns:\n${terminal}")
    endif()
    # As JSON lines for a program, also into a pipe.
    # Every record names the mesh; the last tells the outcome.
    expect_split(0 "${SAMPLE}" --out "${SCRATCH}/json-lines" --progress-json --quiet)
    string(REGEX MATCHALL "[^\n]+" lines "${err}")
    foreach(line IN LISTS lines)
        string(JSON mesh GET "${line}" mesh)
        if(NOT mesh STREQUAL SAMPLE)
            fail("a progress record of mesh '${mesh}', not ${SAMPLE}:\n${err}")
        endif()
    endforeach()
    list(GET lines -2 last)
    string(JSON pass GET "${last}" pass)
    string(JSON passes GET "${last}" passes)
    string(JSON done GET "${last}" tiles_done)
    list(GET lines -1 outcome)
    if(NOT pass EQUAL 2 OR NOT passes EQUAL 2 OR NOT done EQUAL 4 OR
       NOT outcome MATCHES "\"outcome\": \"written\", \"status\": 0, \"kind\": null, \"tiles\": 4, \"written\": 4}$")
        fail("progress as JSON lines:\n${err}")
    endif()
    # A run that fails ends with its outcome too, and tells no summary.
    run_split("${SCRATCH}/missing.obj" --progress-json)
    if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR
       NOT err MATCHES "\"outcome\": \"failed\", \"status\": 1, \"kind\": \"mesh_missing\", \"tiles\": 0, \"written\": 0}\n$")
        fail("progress of a missing mesh: status ${status}\nstdout: ${out}\nstderr: ${err}")
    endif()
    expect_split(0 "${SAMPLE}" --out "${SCRATCH}/pipe")
    if(NOT err STREQUAL "" OR NOT out MATCHES "tile_1001\\.obj \\([0-9]+ bytes\\)\n.*4 of 4 tile files written")
        fail("quarnel-split into pipes:\nstdout: ${out}\nstderr: ${err}")
    endif()
elseif(CASE STREQUAL "if_changed")
    # The manifest tells the mesh's identity; --if-changed with it skips a
    # mesh whose tiles are current and splits any other.
    set(mesh "${SCRATCH}/m.obj")
    file(COPY_FILE "${SAMPLE}" "${mesh}")
    expect_split(0 "${mesh}" --out "${SCRATCH}/tiles" --json)
    file(WRITE "${SCRATCH}/first.json" "${out}")
    string(JSON bytes GET "${out}" mesh_identity bytes)
    string(JSON modified GET "${out}" mesh_identity modified)
    string(JSON fingerprint GET "${out}" mesh_identity fingerprint)
    file(SIZE "${mesh}" size)
    if(NOT bytes EQUAL size OR NOT fingerprint MATCHES "^[0-9a-f]+$" OR
       NOT modified MATCHES "^20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]+Z$")
        fail("the mesh's identity in the manifest:\n${out}")
    endif()
    # Current: skipped, so not even a read-only tile stops it, and the
    # manifest is the earlier one's but for "skipped", fit for the next run.
    file(CHMOD "${SCRATCH}/tiles/tile_1011.obj" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    expect_split(0 "${mesh}" --out "${SCRATCH}/tiles" --json --if-changed "${SCRATCH}/first.json")
    string(REPLACE "\"skipped\": true" "\"skipped\": false" unskipped "${out}")
    file(READ "${SCRATCH}/first.json" first)
    if(NOT out MATCHES "\"skipped\": true" OR NOT unskipped STREQUAL first)
        fail("a current mesh was not skipped so:\n${out}")
    endif()
    expect_split(0 "${mesh}" --out "${SCRATCH}/tiles" --quiet --progress-json
                 --if-changed "${SCRATCH}/first.json")
    if(NOT err MATCHES "\"outcome\": \"skipped\", \"status\": 0")
        fail("the outcome of a skipped run:\n${err}")
    endif()
    file(CHMOD "${SCRATCH}/tiles/tile_1011.obj" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    # What makes the tiles not current, each from the first state: a label |
    # what is done | the arguments (after the mesh), separated by ","
    file(READ "${SAMPLE}" sample_text)
    string(REPLACE "vt 0.31 0.02" "vt 0.32 0.02" other_text "${sample_text}") # same size, other bytes
    string(REPLACE "\"failure\": null" "\"failure\": {\"kind\": \"interrupted\", \"reason\": \"x\"}"
           interrupted "${first}")
    file(WRITE "${SCRATCH}/interrupted.json" "${interrupted}")
    set(table
        "same size and time, other bytes|rewrite|--out,${SCRATCH}/tiles"
        "a tile gone|remove|--out,${SCRATCH}/tiles"
        "a tile of another size|append|--out,${SCRATCH}/tiles"
        "other names|none|--out,${SCRATCH}/tiles,--names,uv"
        "another folder|none|--out,${SCRATCH}/elsewhere"
        "a run that failed|none|--out,${SCRATCH}/tiles,--if-changed,${SCRATCH}/interrupted.json"
        "no manifest yet|none|--out,${SCRATCH}/tiles,--if-changed,${SCRATCH}/none.json")
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row label change arguments)
        string(REPLACE "," ";" arguments "${arguments}")
        file(COPY_FILE "${SAMPLE}" "${mesh}")
        expect_split(0 "${mesh}" --out "${SCRATCH}/tiles" --json)
        file(WRITE "${SCRATCH}/previous.json" "${out}")
        if(change STREQUAL "rewrite")
            file(WRITE "${SCRATCH}/stamp" "")
            execute_process(COMMAND touch -r "${mesh}" "${SCRATCH}/stamp")
            file(WRITE "${mesh}" "${other_text}")
            execute_process(COMMAND touch -r "${SCRATCH}/stamp" "${mesh}")
        elseif(change STREQUAL "remove")
            file(REMOVE "${SCRATCH}/tiles/tile_1002.obj")
        elseif(change STREQUAL "append")
            file(APPEND "${SCRATCH}/tiles/tile_1002.obj" "# more\n")
        endif()
        expect_split(0 "${mesh}" --json --if-changed "${SCRATCH}/previous.json" ${arguments})
        string(JSON written GET "${out}" written)
        if(change STREQUAL "rewrite") # told apart by its bytes alone
            file(READ "${SCRATCH}/previous.json" previous)
            foreach(field bytes modified fingerprint)
                string(JSON was_${field} GET "${previous}" mesh_identity ${field})
                string(JSON now_${field} GET "${out}" mesh_identity ${field})
            endforeach()
            if(NOT was_bytes EQUAL now_bytes OR NOT was_modified STREQUAL now_modified OR
               was_fingerprint STREQUAL now_fingerprint)
                fail("the rewrite at the same size and time:\n${previous}\nthen\n${out}")
            endif()
        endif()
        if(NOT out MATCHES "\"skipped\": false" OR NOT written EQUAL 4 OR
           NOT out MATCHES "\"warnings\": \\[\\]")
            fail("${label}: not split again:\n${out}${err}")
        endif()
    endforeach()
    # A manifest that is none: the mesh is split, with a warning.
    file(WRITE "${SCRATCH}/garbage.json" "{\"schema\": 1, \"tiles\": [")
    expect_split(0 "${mesh}" --out "${SCRATCH}/tiles" --if-changed "${SCRATCH}/garbage.json")
    if(NOT err MATCHES "garbage.json is no manifest of quarnel-split: the mesh is split")
        fail("a broken manifest: ${err}")
    endif()
    # --strict: a mesh that occupies no tile fails with its own status.
    file(WRITE "${SCRATCH}/empty.obj" "")
    file(WRITE "${SCRATCH}/outside.obj" "v 0 0 0\nvt -0.5 0.5\nvt 600 0.5\n")
    foreach(none empty outside)
        expect_split(6 "${SCRATCH}/${none}.obj" --strict --json)
        string(JSON kind GET "${out}" failure kind)
        if(NOT kind STREQUAL "no_tiles" OR NOT err MATCHES "no tile files \\(--strict\\)")
            fail("--strict on ${none}.obj:\n${out}${err}")
        endif()
        expect_split(0 "${SCRATCH}/${none}.obj")
    endforeach()

elseif(CASE STREQUAL "clean")
    # Files in the folder before a split of a mesh occupying tile 1001 alone:
    # names | file | what --clean does to it (removed, kept, or written by the split)
    file(WRITE "${SCRATCH}/m.obj" "vt 0.5 0.5\n")
    set(table
        "<NAME>.<UDIM>.obj|m.1002.obj|removed"          # another tile of this mesh
        "<NAME>.<UDIM>.obj|m.1099.obj|removed"
        "<NAME>.<UDIM>.obj|m.1001.obj|written"
        "<NAME>.<UDIM>.obj|n.1002.obj|kept"             # another mesh's
        "<NAME>.<UDIM>.obj|m.01002.obj|kept"            # not as the pattern writes it
        "<NAME>.<UDIM>.obj|m.1000.obj|kept"             # no tile's number
        "<NAME>.<UDIM>.obj|m.1002.obj.bak|kept"         # a user's file with the prefix
        "<NAME>.<UDIM>.obj|m.u2_v1.obj|kept"            # another pattern's
        "<NAME>.<UDIM>.obj|tile_1002.obj|kept"
        "<NAME>.<UDIM>.obj|m.1003.obj|read-only"        # never removed
        "<NAME>_<U>_<V>.obj|m_12_3.obj|removed"
        "<NAME>_<U>_<V>.obj|m_1_23.obj|removed"
        "numbered|tile_1002.obj|removed"
        "numbered|tile_u10_v0.obj|removed"
        "numbered|tile_u0_v1.obj|kept"                  # numbered names that tile 1011
        "numbered|tile_1001.obj|written")
    set(patterns "")
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row names name)
        list(APPEND patterns "${names}")
        list(REMOVE_DUPLICATES patterns)
        list(FIND patterns "${names}" index)
        file(WRITE "${SCRATCH}/folder-${index}/${name}" "a user's")
        if(row STREQUAL "read-only")
            file(CHMOD "${SCRATCH}/folder-${index}/${name}" PERMISSIONS OWNER_READ)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES patterns)
    foreach(names IN LISTS patterns)
        list(FIND patterns "${names}" index)
        set(folder "${SCRATCH}/folder-${index}")
        files_in("${folder}" before)
        # A dry run writes nothing and names what is there; without --clean
        # a split warns of each old tile, and --clean removes them.
        expect_split(0 "${SCRATCH}/m.obj" --out "${folder}" --names "${names}" --dry-run --clean)
        files_in("${folder}" after)
        if(NOT before STREQUAL after OR NOT out MATCHES "would be written, nothing was")
            fail("--dry-run --names ${names} changed ${before} into ${after}:\n${out}")
        endif()
        expect_split(0 "${SCRATCH}/m.obj" --out "${folder}" --names "${names}")
        expect_split(0 "${SCRATCH}/m.obj" --out "${folder}" --names "${names}" --clean --json)
        foreach(row IN LISTS table)
            string(REPLACE "|" ";" row "${row}")
            list(POP_FRONT row row_names name)
            if(NOT row_names STREQUAL names)
                continue()
            endif()
            set(content "")
            if(EXISTS "${folder}/${name}")
                file(READ "${folder}/${name}" content LIMIT 8)
            endif()
            if(row STREQUAL "removed" AND EXISTS "${folder}/${name}" OR
               row MATCHES "kept|read-only" AND NOT content STREQUAL "a user's" OR
               row STREQUAL "written" AND NOT content MATCHES "^vt")
                fail("--clean --names ${names}: ${name} should be ${row}\n${out}${err}")
            endif()
        endforeach()
    endforeach()
    # The warning without --clean, and the manifest's list with it.
    file(WRITE "${SCRATCH}/warn/m.1012.obj" "")
    expect_split(0 "${SCRATCH}/m.obj" --out "${SCRATCH}/warn" --names "<NAME>.<UDIM>.obj")
    if(NOT err MATCHES "warning: [^\n]*m.1012.obj is named for tile u1 v1, which this mesh does not occupy [(]--clean removes it[)]")
        fail("no warning of an old tile:\n${err}")
    endif()
    expect_split(0 "${SCRATCH}/m.obj" --out "${SCRATCH}/warn" --names "<NAME>.<UDIM>.obj" --clean --json)
    string(JSON old GET "${out}" old_tiles 0 name)
    string(JSON removed GET "${out}" old_tiles 0 removed)
    if(NOT old STREQUAL "m.1012.obj" OR NOT removed OR EXISTS "${SCRATCH}/warn/m.1012.obj")
        fail("the manifest of --clean:\n${out}")
    endif()

elseif(CASE STREQUAL "code_pages")
    # Windows under Wine: paths in the code page of the Wine process's locale,
    # or UTF-8 through the manifest of SPLIT_UTF8. In 932 the second byte of
    # 表 and ソ is 0x5C, a '\\' when taken alone.
    # Wine takes the code page from the locale, and reads Unix names in the
    # locale's character set: a locale that glibc lacks leaves that set
    # ASCII, so ja_JP.UTF-8 is made here from the locales package's sources.
    # C.UTF-8 gives code page 1252.
    # locale | program | mesh folder | mesh | --out (- for none) | names
    set(table
        "C.UTF-8|${SPLIT}|Böden|café.obj|-|<NAME>.<UDIM>.obj"
        "C.UTF-8|${SPLIT}|m|x.obj|a’€|€<UDIM>.obj"
        "ja_JP.UTF-8|${SPLIT}|日本|表.obj|-|<NAME>.<UDIM>.obj"
        "ja_JP.UTF-8|${SPLIT}|m|x.obj|表|ソ<UDIM>.obj"
        "ja_JP.UTF-8|${SPLIT}|m|ソ.obj|ソ|<NAME>.<UDIM>.obj"
        "C.UTF-8|${SPLIT_UTF8}|Ωμ|日本.obj|😀|<NAME>.<UDIM>.obj"
        "C.UTF-8|${SPLIT}|m|x.obj|a\\b|<NAME>.<UDIM>.obj"
        "ja_JP.UTF-8|${SPLIT}|m|x.obj|表\\ソ|<UDIM>.obj")
    with_japanese_locale(table)
    set(case 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row locale program folder mesh out names)
        math(EXPR case "${case} + 1")
        file(WRITE "${SCRATCH}/${case}/${folder}/${mesh}" "vt 0.5 0.5\nvt 1.5 0.5\n")
        # A folder of the mesh's path is given back as written; --out is
        # joined to the names with Windows' separator.
        set(out_option "")
        set(tiles_prefix "${folder}/")
        if(NOT out STREQUAL "-")
            set(out_option --out "${out}")
            set(tiles_prefix "${out}\\")
        endif()
        string(REPLACE "\\" "/" tiles_folder "${tiles_prefix}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} LANG=${locale}
                                LOCPATH=${SCRATCH}/locales
                                ${EMULATOR} "${program}" "${folder}/${mesh}" ${out_option}
                                --names "${names}" --json
                        WORKING_DIRECTORY "${SCRATCH}/${case}" RESULT_VARIABLE status
                        OUTPUT_VARIABLE manifest ERROR_VARIABLE err)
        string(REGEX REPLACE "\\.obj$" "" stem "${mesh}")
        foreach(udim 1001 1002)
            string(REPLACE "<UDIM>" "${udim}" name "${names}")
            string(REPLACE "<NAME>" "${stem}" name "${name}")
            math(EXPR index "${udim} - 1001")
            string(JSON path ERROR_VARIABLE bad GET "${manifest}" tiles ${index} path)
            if(NOT status EQUAL 0 OR NOT EXISTS "${SCRATCH}/${case}/${tiles_folder}${name}"
               OR NOT path STREQUAL "${tiles_prefix}${name}")
                file(GLOB_RECURSE made RELATIVE "${SCRATCH}/${case}" "${SCRATCH}/${case}/*")
                fail("${locale} ${folder}/${mesh} ${out_option} --names ${names}: status "
                     "${status}, expected ${tiles_prefix}${name}, made ${made}\n${manifest}${err}")
            endif()
        endforeach()
    endforeach()
    # quarnel-tiles reads its command line and names its mesh and picture as
    # quarnel-split does: the mesh found, its size, its path in the JSON.
    # locale | program | mesh folder | mesh | argument | the mesh's path (a
    # folder's output.obj joined with the system's separator)
    set(table
        "C.UTF-8|${TILES}|Böden|output.obj|Böden|Böden\\output.obj"
        "C.UTF-8|${TILES}|Böden|café.obj|Böden/café.obj|Böden/café.obj"
        "ja_JP.UTF-8|${TILES}|表|output.obj|表|表\\output.obj"
        "ja_JP.UTF-8|${TILES}|日本|ソ.obj|日本/ソ.obj|日本/ソ.obj"
        "C.UTF-8|${TILES_UTF8}|😀|日本.obj|😀/日本.obj|😀/日本.obj")
    if(NOT EXISTS "${SCRATCH}/locales/ja_JP.UTF-8/LC_CTYPE")
        list(FILTER table EXCLUDE REGEX "^ja_JP")
    endif()
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row locale program folder mesh argument expected)
        math(EXPR case "${case} + 1")
        file(WRITE "${SCRATCH}/${case}/${folder}/${mesh}" "vt 0.5 0.5\nvt 1.5 0.5\n")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${locale} LANG=${locale}
                                LOCPATH=${SCRATCH}/locales
                                ${EMULATOR} "${program}" "${argument}" --json
                                --svg "${folder}/${mesh}.svg"
                        WORKING_DIRECTORY "${SCRATCH}/${case}" RESULT_VARIABLE status
                        OUTPUT_VARIABLE report ERROR_VARIABLE err)
        string(JSON path ERROR_VARIABLE bad GET "${report}" mesh)
        string(JSON bytes ERROR_VARIABLE bad GET "${report}" mesh_bytes)
        set(picture "")
        if(EXISTS "${SCRATCH}/${case}/${folder}/${mesh}.svg")
            file(READ "${SCRATCH}/${case}/${folder}/${mesh}.svg" picture)
        endif()
        string(FIND "${picture}" "${expected}" titled)
        if(NOT status EQUAL 0 OR NOT path STREQUAL "${expected}" OR NOT bytes EQUAL 22
           OR titled EQUAL -1)
            fail("quarnel-tiles ${locale} ${argument}: status ${status}, expected "
                 "${expected} of 22 bytes and a picture titled so\n${report}${err}")
        endif()
    endforeach()
    # A character the code page cannot hold is refused, never read as another.
    file(WRITE "${SCRATCH}/日本.obj" "vt 0.5 0.5\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANG=C.UTF-8
                            ${EMULATOR} "${SPLIT}" "日本.obj" --json
                    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE manifest ERROR_VARIABLE err)
    string(JSON reason ERROR_VARIABLE bad GET "${manifest}" failure reason)
    if(NOT status EQUAL 2 OR NOT reason MATCHES "cannot hold" OR NOT err MATCHES "code page 1252")
        fail("a name code page 1252 cannot hold: status ${status}\n${manifest}${err}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANG=C.UTF-8
                            ${EMULATOR} "${TILES}" "日本.obj"
                    WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 2 OR NOT err MATCHES "cannot hold")
        fail("quarnel-tiles, a name code page 1252 cannot hold: status ${status}\n${err}")
    endif()
elseif(CASE STREQUAL "failure_reasons")
    # The system's reason for a tile that cannot be written, in the message
    # and the manifest's reason: a folder the user may not write to (the
    # split run as nobody) and a full disk (a small tmpfs). Both need root to
    # set up; a case that cannot be set up is skipped, saying why.
    # label | what failed | why (the manifest's reason is "what: why", the
    # message names the tile after what failed)
    # | the failure's kind
    set(table
        "permission|cannot create the tile file|Permission denied|permission_denied"
        "full_disk|cannot write the tile file|No space left on device|no_space")
    execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPEAT "v 1 2 3\nvt 0.25 0.5\nv 1 2 3\nvt 1.25 0.5\n" 5000 text)
    file(WRITE "${SCRATCH}/mesh.obj" "${text}") # 250 kB, more than the full disk holds
    file(CHMOD "${SCRATCH}/mesh.obj" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(ran 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row label what why expected_kind)
        set(out_folder "${SCRATCH}/${label}")
        file(MAKE_DIRECTORY "${out_folder}")
        set(skipped "")
        if(NOT user STREQUAL "0")
            set(skipped "not run as root")
        elseif(label STREQUAL "permission")
            # A folder of root's, which nobody may read but not write to.
            execute_process(COMMAND id -g nobody OUTPUT_VARIABLE group
                            OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_user)
            set(prefix setpriv --reuid=nobody --regid=${group} --clear-groups)
            execute_process(COMMAND ${prefix} test -r "${SCRATCH}/mesh.obj" -a -x "${SPLIT}"
                            RESULT_VARIABLE unreachable OUTPUT_QUIET ERROR_QUIET)
            if(no_user OR unreachable)
                set(skipped "setpriv cannot run the split as nobody on the scratch folder")
            endif()
        else()
            set(prefix "")
            execute_process(COMMAND mount -t tmpfs -o size=64k quarnel-full "${out_folder}"
                            RESULT_VARIABLE refused ERROR_VARIABLE mount_error)
            if(refused)
                set(skipped "mount refused a tmpfs: ${mount_error}")
            endif()
        endif()
        if(skipped)
            message(STATUS "${label} skipped: ${skipped}")
            continue()
        endif()
        execute_process(COMMAND ${prefix} ${EMULATOR} "${SPLIT}" "${SCRATCH}/mesh.obj"
                                --out "${out_folder}" --json
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        files_in("${out_folder}" left)
        if(label STREQUAL "full_disk")
            execute_process(COMMAND umount "${out_folder}")
        endif()
        string(JSON got ERROR_VARIABLE bad GET "${out}" failure reason)
        string(JSON kind ERROR_VARIABLE bad GET "${out}" failure kind)
        if(NOT status EQUAL 3 OR NOT got STREQUAL "${what}: ${why}" OR left OR
           NOT kind STREQUAL expected_kind OR
           NOT err MATCHES "^quarnel-split: ${what} [^\n]*/tile_1001\\.obj: ${why}\n")
            fail("${label}: status ${status}, files left '${left}', reason '${got}' ${bad}\n${out}${err}")
        endif()
        math(EXPR ran "${ran} + 1")
    endforeach()
    if(ran EQUAL 0)
        message("SKIPPED: no failure reason could be set up")
    endif()
elseif(CASE STREQUAL "in_place_refusals")
    # A folder that lets no new file take a tile's place has each tile written
    # in place: never through a link, nor into a file of several names, and
    # the message says which. An append-only folder (root and chattr), and a
    # sticky one where the tile is another user's (Linux: the split run as
    # nobody, the link root's).
    # label | how the tile name is made | the folder | why
    set(table
        "link|SYMBOLIC|append-only|it is a link, which is never written through"
        "second_name|HARD|append-only|it is one of several names of a file, which is never written in place")
    if(NOT EMULATOR)
        list(APPEND table "sticky_link|SYMBOLIC|sticky|it is a link, which is never written through")
    endif()
    execute_process(COMMAND id -g nobody OUTPUT_VARIABLE group OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE no_user)
    set(ran 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row label link kind why)
        set(folder "${SCRATCH}/${label}")
        file(MAKE_DIRECTORY "${folder}")
        file(WRITE "${folder}/output.obj" "vt 0.5 0.5\nvt 1.5 0.5\n")
        file(WRITE "${SCRATCH}/elsewhere.txt" "not a tile\n")
        if(link STREQUAL "HARD")
            file(CREATE_LINK "${folder}/output.obj" "${folder}/tile_1001.obj")
        else()
            file(CREATE_LINK "${SCRATCH}/elsewhere.txt" "${folder}/tile_1001.obj" SYMBOLIC)
        endif()
        set(prefix "")
        if(kind STREQUAL "sticky")
            set(prefix setpriv --reuid=nobody --regid=${group} --clear-groups)
            execute_process(COMMAND chmod 1777 "${folder}")
            execute_process(COMMAND ${prefix} test -r "${folder}/output.obj" -a -x "${SPLIT}"
                            RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
            if(no_user)
                set(refused 1)
            endif()
        else()
            execute_process(COMMAND chattr +a "${folder}" RESULT_VARIABLE refused
                            OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(refused)
            message(STATUS "${label} skipped: no ${kind} folder here (root needed)")
            continue()
        endif()
        execute_process(COMMAND ${prefix} ${EMULATOR} "${SPLIT}" "${folder}/output.obj"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(kind STREQUAL "append-only")
            execute_process(COMMAND chattr -a "${folder}")
        endif()
        file(READ "${folder}/output.obj" mesh)
        file(READ "${SCRATCH}/elsewhere.txt" elsewhere)
        if(NOT status EQUAL 3 OR NOT err MATCHES "tile_1001\\.obj: ${why}" OR
           NOT mesh STREQUAL "vt 0.5 0.5\nvt 1.5 0.5\n" OR NOT elsewhere STREQUAL "not a tile\n")
            fail("${label}: status ${status}\n${out}${err}")
        endif()
        math(EXPR ran "${ran} + 1")
    endforeach()
    if(ran EQUAL 0)
        message("SKIPPED: no append-only or sticky folder could be made")
    endif()
else()
    fail("unknown CASE ${CASE}")
endif()
