# Makes the packages of this build (the package and its symbols archive),
# unpacks them into a scratch folder and checks what a user gets: the
# licence, the notices, the user's README and the change log; stripped
# binaries (with a version resource on Windows, and signed there) whose debug files, unpacked
# beside them, symbolise an address of processUvTiles; quarnel-host running
# from inside the package; quarnel-tiles reporting on the sample; quarnel-split
# splitting it; the Python module imported and pip-installed; and every
# example script running from a copy of the examples outside the package.
#   -DBUILD_DIR=<build tree> -DSCRATCH=<folder> -DEMULATOR=<wrapper or empty>
#   -DHOST=<quarnel-host inside the package> -DDOCS=<doc folder inside the package>
#   -DBINARIES=<shipped binaries inside the package> -DMODULE=<the module inside it>
#   -DUSING=<the user's README in the sources> -DOBJDUMP=... -DNM=... -DADDR2LINE=...
#   -DPYTHON=<a Python 3 with pip, to run the Python module natively, or empty>
#   -DSANITIZED=<whether the module is built with the sanitizers> -DVERSION=<the release>
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked" "${SCRATCH}/examples-copy")

function(fail)
    string(JOIN "" message ${ARGN})
    message(FATAL_ERROR "${message}")
endfunction()

# Windows packages are signed with a throw-away self-signed certificate,
# made here, as a distributor's certificate would sign them.
set(sign_environment "")
if(MODULE MATCHES "\\.dll$")
    set(certificate "${SCRATCH}/signer.pem")
    execute_process(COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 2
                            -subj "/CN=Quarnel64 package test" -keyout "${SCRATCH}/signer.key"
                            -out "${certificate}"
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND openssl pkcs12 -export -inkey "${SCRATCH}/signer.key"
                            -in "${certificate}" -out "${SCRATCH}/signer.pfx"
                            -passout pass:throw-away
                    COMMAND_ERROR_IS_FATAL ANY)
    set(sign_environment QUARNEL_SIGN_PFX=${SCRATCH}/signer.pfx QUARNEL_SIGN_PASSWORD=throw-away)
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${sign_environment}
                        ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake"
                        -B "${SCRATCH}/packages"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB symbols "${SCRATCH}/packages/Quarnel64-*-symbols.*")
file(GLOB archives "${SCRATCH}/packages/Quarnel64-*.zip" "${SCRATCH}/packages/Quarnel64-*.tar.gz")
list(REMOVE_ITEM archives ${symbols})
list(LENGTH archives count)
list(LENGTH symbols symbols_count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1 OR NOT symbols_count EQUAL 1)
    fail("cpack failed (${status}) or did not make one package and one symbols archive:\n${out}")
endif()
message(STATUS "package: ${archives}\nsymbols: ${symbols}")

function(unpack archive)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${archive}"
                    WORKING_DIRECTORY "${SCRATCH}/unpacked" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        fail("cannot unpack ${archive}")
    endif()
endfunction()
unpack("${archives}")
file(GLOB root "${SCRATCH}/unpacked/Quarnel64-*")
if(NOT root)
    fail("the package has no top folder Quarnel64-*")
endif()

# What a user reads first.
function(expect_file path)
    if(NOT EXISTS "${root}/${path}")
        fail("the package has no ${path}")
    endif()
    foreach(expected IN LISTS ARGN)
        file(READ "${root}/${path}" content)
        string(FIND "${content}" "${expected}" at)
        if(at EQUAL -1)
            fail("${path} in the package does not say '${expected}'")
        endif()
    endforeach()
endfunction()
expect_file(include/quarnel64.h)
if(HOST MATCHES "\\.exe$")
    expect_file(lib/libQuarnel64.dll.a)
    expect_file(lib/Quarnel64.lib)
endif()
expect_file(${DOCS}/LICENSE "MIT License" "Permission is hereby granted")
expect_file(${DOCS}/CHANGELOG.md "## ${VERSION}" "## 2.0")
# The change log's top section is the release it ships with, not one still
# to come.
file(STRINGS "${root}/${DOCS}/CHANGELOG.md" headings REGEX "^## ")
list(GET headings 0 top_heading)
if(NOT top_heading STREQUAL "## ${VERSION}")
    fail("the CHANGELOG.md in the package opens with '${top_heading}', not '## ${VERSION}'")
endif()
# The notices name every shipped binary and carry the licence texts.
set(binary_names "")
foreach(binary IN LISTS BINARIES)
    get_filename_component(name "${binary}" NAME)
    list(APPEND binary_names "${name}")
endforeach()
expect_file(${DOCS}/THIRD-PARTY-NOTICES ${binary_names} "Boost Software License - Version 1.0"
            "GCC RUNTIME LIBRARY EXCEPTION")
file(READ "${USING}" using)
file(READ "${root}/${DOCS}/README.md" readme)
if(NOT readme STREQUAL using)
    fail("the package's README.md is not the user's README (docs/USING.md)")
endif()

# The binaries carry no debug information, only the link to their debug file,
# and the package holds no debug file.
foreach(binary IN LISTS BINARIES)
    execute_process(COMMAND ${OBJDUMP} -h "${root}/${binary}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE sections ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        fail("objdump -h ${binary}: ${err}")
    endif()
    if(sections MATCHES "[ \t]\\.debug_[a-z_]+")
        fail("${binary} in the package has debug sections (${CMAKE_MATCH_0}):\n${sections}")
    endif()
    if(NOT sections MATCHES "\\.gnu_debuglink")
        fail("${binary} in the package has no debug link:\n${sections}")
    endif()
endforeach()
# A Windows binary tells its release in a version resource naming it.
foreach(binary IN LISTS BINARIES)
    get_filename_component(name "${binary}" NAME)
    if(name MATCHES "\\.(dll|exe)$")
        file(STRINGS "${root}/${binary}" found ENCODING UTF-16LE
             REGEX "^(VS_VERSION_INFO|OriginalFilename|${name})$")
        if(NOT found STREQUAL "VS_VERSION_INFO;OriginalFilename;${name}")
            fail("${binary} in the package has no version resource naming it (${found})")
        endif()
        file(STRINGS "${root}/${binary}" found ENCODING UTF-16LE LENGTH_MINIMUM 3
             REGEX "^(CompanyName|FileVersion|LegalCopyright|ProductVersion|${VERSION})$")
        if(NOT found STREQUAL "CompanyName;FileVersion;${VERSION};LegalCopyright;ProductVersion;${VERSION}")
            fail("${binary} in the package does not name its company, copyright and version ${VERSION} (${found})")
        endif()
    endif()
endforeach()
# Every Windows binary carries a valid signature by the test's certificate.
if(sign_environment)
    foreach(binary IN LISTS BINARIES)
        execute_process(COMMAND osslsigncode verify -CAfile "${certificate}"
                                -in "${root}/${binary}"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
        if(NOT status EQUAL 0 OR NOT out MATCHES "CN=Quarnel64 package test")
            fail("${binary} in the package is not signed by the test's certificate (${status}):\n"
                 "${out}")
        endif()
    endforeach()
endif()
file(GLOB_RECURSE debug_files "${root}/*.debug")
if(debug_files)
    fail("the package holds debug files: ${debug_files}")
endif()

function(run_host folder expected)
    execute_process(COMMAND ${EMULATOR} "${root}/${HOST}" ${ARGN} WORKING_DIRECTORY "${folder}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT status EQUAL 0 OR NOT out MATCHES "${expected}")
        fail("quarnel-host ${ARGN} in ${folder}: status ${status}\n${out}${err}")
    endif()
endfunction()
run_host("${root}" "^2\n$" Version)

# The examples from a writable copy, as the README tells a user to run them.
file(GLOB scripts RELATIVE "${root}/${DOCS}/examples" "${root}/${DOCS}/examples/*.txt")
if(NOT scripts)
    fail("the package has no example scripts")
endif()
file(COPY "${root}/${DOCS}/examples/" DESTINATION "${SCRATCH}/examples-copy")

# quarnel-tiles, shipped beside quarnel-host, reports the sample's tiles and
# writes nothing next to it.
string(REPLACE "quarnel-host" "quarnel-tiles" report_program "${HOST}")
execute_process(COMMAND ${EMULATOR} "${root}/${report_program}" uv-tiles
                WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB sample_files RELATIVE "${SCRATCH}/examples-copy/uv-tiles"
     "${SCRATCH}/examples-copy/uv-tiles/*")
list(SORT sample_files)
if(NOT status EQUAL 0 OR NOT out MATCHES "tile_1012\\.obj" OR
   NOT sample_files STREQUAL "output.obj;scene.mtl")
    fail("quarnel-tiles uv-tiles: status ${status}, files ${sample_files}\n${out}${err}")
endif()
# Each example's output is the one in the .expected file shipped beside it.
include(${CMAKE_CURRENT_LIST_DIR}/listing_order.cmake)
# quarnel-split, shipped beside it, splits a copy of the sample into a folder
# of its own and lists the files in its manifest.
string(REPLACE "quarnel-host" "quarnel-split" split_program "${HOST}")
execute_process(COMMAND ${EMULATOR} "${root}/${split_program}" uv-tiles/output.obj --out split
                        --json
                WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB split_files RELATIVE "${SCRATCH}/examples-copy/split" "${SCRATCH}/examples-copy/split/*")
list(SORT split_files)
if(NOT status EQUAL 0 OR NOT out MATCHES "\"written\": 4" OR
   NOT split_files STREQUAL "tile_1001.obj;tile_1002.obj;tile_1011.obj;tile_1012.obj")
    fail("quarnel-split uv-tiles/output.obj: status ${status}, files ${split_files}\n${out}${err}")
endif()
# quarnel-unpack, shipped beside them, unpacks a copy of the sample into a
# folder of its own: one mesh and its MTL, listed in its manifest.
string(REPLACE "quarnel-host" "quarnel-unpack" unpack_program "${HOST}")
execute_process(COMMAND ${EMULATOR} "${root}/${unpack_program}" uv-tiles/output.obj --out unpacked
                        --json --quiet
                WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB unpack_files RELATIVE "${SCRATCH}/examples-copy/unpacked"
     "${SCRATCH}/examples-copy/unpacked/*")
list(SORT unpack_files)
if(NOT status EQUAL 0 OR NOT out MATCHES "\"written\": true" OR
   NOT unpack_files STREQUAL "output.mtl;output.obj")
    fail("quarnel-unpack uv-tiles/output.obj: status ${status}, files ${unpack_files}\n${out}${err}")
endif()
# quarnel-pack, shipped beside them, runs on the unpacked sample: its
# materials have no maps, so each is left as it is, and said so.
string(REPLACE "quarnel-host" "quarnel-pack" pack_program "${HOST}")
execute_process(COMMAND ${EMULATOR} "${root}/${pack_program}" unpacked/output.obj --out packed
                        --json --quiet
                WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(packed_mtl "")
if(EXISTS "${SCRATCH}/examples-copy/packed/output.mtl")
    file(READ "${SCRATCH}/examples-copy/packed/output.mtl" packed_mtl)
endif()
if(NOT status EQUAL 0 OR NOT out MATCHES "\"written\": true" OR
   NOT out MATCHES "\"reason\": \"no maps\"" OR NOT packed_mtl MATCHES "\nnewmtl ")
    fail("quarnel-pack unpacked/output.obj: status ${status}\n${out}${err}\n${packed_mtl}")
endif()
# The Python module ships beside the programs, with its wheel. Natively it is
# imported from the package, and the wheel, installed into a fresh virtual
# environment with no package index, finds its own programs: neither needs
# anything set in the environment.
expect_file(python/quarnel64/__init__.py "def split(" "class Module")
expect_file(python/quarnel64/_version.py "__version__ = \"${VERSION}\"")
file(GLOB wheels "${root}/python/quarnel64-${VERSION}-py3-none-*.whl")
list(LENGTH wheels count)
if(NOT count EQUAL 1)
    fail("the package holds not one wheel quarnel64-${VERSION}-py3-none-*.whl but '${wheels}'")
endif()
# The wheel holds the module, its release and every shipped program but
# quarnel-host, with the library: the very files of the package (so
# stripped, and signed on Windows).
set(wheel_expected quarnel64/__init__.py quarnel64/_commands.py quarnel64/_version.py)
set(wheel_commands "")
file(ARCHIVE_EXTRACT INPUT "${wheels}" DESTINATION "${SCRATCH}/wheel")
foreach(binary IN LISTS BINARIES)
    get_filename_component(name "${binary}" NAME)
    if(NOT name MATCHES "^quarnel-host")
        list(APPEND wheel_expected quarnel64/bin/${name})
        if(name MATCHES "^quarnel-([a-z]+)")
            list(APPEND wheel_commands
                 "quarnel-${CMAKE_MATCH_1} = quarnel64._commands:${CMAKE_MATCH_1}")
        endif()
        file(SHA256 "${root}/${binary}" shipped)
        file(SHA256 "${SCRATCH}/wheel/quarnel64/bin/${name}" wheeled)
        if(NOT shipped STREQUAL wheeled)
            fail("quarnel64/bin/${name} in the wheel is not the package's ${binary}")
        endif()
    endif()
endforeach()
file(GLOB_RECURSE wheel_files RELATIVE "${SCRATCH}/wheel" "${SCRATCH}/wheel/quarnel64/*")
list(SORT wheel_files)
list(SORT wheel_expected)
if(NOT wheel_files STREQUAL wheel_expected)
    fail("the wheel holds '${wheel_files}', not '${wheel_expected}'")
endif()
# A command for each program, which pip installs beside the environment's Python.
file(GLOB entry_points "${SCRATCH}/wheel/quarnel64-${VERSION}.dist-info/entry_points.txt")
if(entry_points)
    file(READ "${entry_points}" entry_points)
endif()
list(SORT wheel_commands)
list(JOIN wheel_commands "\n" wheel_commands)
set(wheel_commands "[console_scripts]\n${wheel_commands}\n")
if(NOT entry_points STREQUAL wheel_commands)
    fail("the wheel's entry_points.txt holds\n${entry_points}\nnot\n${wheel_commands}")
endif()
if(MODULE MATCHES "\\.dll$" AND NOT wheels MATCHES "-win_amd64\\.whl$")
    fail("the Windows wheel is not tagged win_amd64: ${wheels}")
endif()
if(NOT EMULATOR AND PYTHON)
    set(check [=[
import os, sys
import quarnel64
assert os.path.dirname(quarnel64.__file__).startswith(sys.argv[1]), quarnel64.__file__
assert quarnel64.__version__ == sys.argv[2], quarnel64.__version__
tiles = quarnel64.split("uv-tiles/output.obj", out="python-split", names="<UDIM>.obj")
assert [t["name"] for t in tiles] == ["1001.obj", "1011.obj", "1002.obj", "1012.obj"], tiles
assert quarnel64.survey("uv-tiles")["schema"] == 1
assert quarnel64.unpack("uv-tiles/output.obj", out="python-unpack")["written"]
assert quarnel64.pack("python-unpack/output.obj", out="python-pack")["written"]
assert not sys.argv[3] or quarnel64.Module(sys.argv[3]).cleanLayerName("a:b") == 4.0
]=])
    # A module built with the sanitizers cannot be loaded into Python.
    set(packaged_module "${root}/${MODULE}")
    if(SANITIZED)
        set(packaged_module "")
    endif()
    function(run_python python place module)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QUARNEL64_BIN --unset=PYTHONPATH
                                ${ARGN} ${python} -c "${check}" "${place}" "${VERSION}" "${module}"
                        WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT status EQUAL 0)
            fail("the Python module from ${place}: status ${status}\n${out}${err}")
        endif()
    endfunction()
    run_python(${PYTHON} "${root}/python" "${packaged_module}" "PYTHONPATH=${root}/python")
    execute_process(COMMAND ${PYTHON} -m venv "${SCRATCH}/venv" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PIP_FIND_LINKS
                                --unset=PIP_INDEX_URL "${SCRATCH}/venv/bin/pip" install --quiet
                                --no-index "${wheels}"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    endif()
    if(NOT status EQUAL 0)
        fail("pip install of the wheel into a fresh venv: status ${status}\n${out}${err}")
    endif()
    file(GLOB site "${SCRATCH}/venv/lib/python3*/site-packages")
    set(wheel_module "")
    if(NOT SANITIZED)
        cmake_path(GET MODULE FILENAME module_name)
        set(wheel_module "${site}/quarnel64/bin/${module_name}")
    endif()
    # Its own programs come first: a QUARNEL64_BIN of programs that fail is
    # not looked at.
    foreach(program quarnel-split quarnel-tiles quarnel-unpack quarnel-pack)
        file(WRITE "${SCRATCH}/decoy/${program}" "#!/bin/sh\nexit 9\n")
        file(CHMOD "${SCRATCH}/decoy/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endforeach()
    run_python("${SCRATCH}/venv/bin/python" "${site}/quarnel64" "${wheel_module}")
    run_python("${SCRATCH}/venv/bin/python" "${site}/quarnel64" "" "QUARNEL64_BIN=${SCRATCH}/decoy")
    # The wheel's commands run its programs, with their output and status,
    # from any folder and with the decoys first on PATH.
    foreach(command quarnel-split quarnel-tiles quarnel-unpack quarnel-pack)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${SCRATCH}/decoy:$ENV{PATH}"
                                "${SCRATCH}/venv/bin/${command}" --version
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT status EQUAL 0 OR NOT out STREQUAL "${command} ${VERSION}\n")
            fail("the wheel's command ${command} --version: status ${status}\n${out}${err}")
        endif()
    endforeach()
    execute_process(COMMAND "${SCRATCH}/venv/bin/quarnel-split" uv-tiles/output.obj
                            --out command-split --names "<UDIM>.obj" --json --quiet
                    WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES "\"written\": 4" OR
       NOT EXISTS "${SCRATCH}/examples-copy/command-split/1012.obj")
        fail("the wheel's quarnel-split: status ${status}\n${out}${err}")
    endif()
    execute_process(COMMAND "${SCRATCH}/venv/bin/quarnel-unpack" missing.obj
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 1 OR NOT err MATCHES "^quarnel-unpack: ")
        fail("the wheel's quarnel-unpack of a missing mesh: status ${status}\n${out}${err}")
    endif()
endif()
foreach(script IN LISTS scripts)
    string(REGEX REPLACE "\\.txt$" ".expected" expected_file "${script}")
    file(READ "${SCRATCH}/examples-copy/${expected_file}" expected)
    execute_process(COMMAND ${EMULATOR} "${root}/${HOST}" --script ${script}
                    WORKING_DIRECTORY "${SCRATCH}/examples-copy"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    listing_order_removed("${out}" compared)
    listing_order_removed("${expected}" expected)
    if(NOT status EQUAL 0 OR NOT compared STREQUAL expected)
        fail("${script} from a copy of the examples: status ${status}, output not as in "
             "${expected_file}:\n${out}${err}")
    endif()
endforeach()
foreach(tile 1001 1002 1011 1012)
    if(NOT EXISTS "${SCRATCH}/examples-copy/uv-tiles/tile_${tile}.obj")
        fail("split-sample.txt run from a copy wrote no uv-tiles/tile_${tile}.obj")
    endif()
endforeach()

# The symbols archive unpacked over the package puts NAME.debug beside each
# binary and nothing else; the module's debug link then leads addr2line from
# an address of processUvTiles to its source line.
unpack("${symbols}")
file(GLOB_RECURSE all_debug_files RELATIVE "${root}" "${root}/*.debug")
set(expected_debug_files "")
foreach(binary IN LISTS BINARIES)
    cmake_path(NORMAL_PATH binary)
    list(APPEND expected_debug_files "${binary}.debug")
endforeach()
list(SORT all_debug_files)
list(SORT expected_debug_files)
if(NOT all_debug_files STREQUAL expected_debug_files)
    fail("the symbols archive holds '${all_debug_files}', not '${expected_debug_files}'")
endif()
execute_process(COMMAND ${NM} "${root}/${MODULE}.debug" OUTPUT_VARIABLE symbols_listed)
if(NOT symbols_listed MATCHES "([0-9a-f]+) T processUvTiles\n")
    fail("no processUvTiles in ${MODULE}.debug")
endif()
set(address "0x${CMAKE_MATCH_1}")
execute_process(COMMAND ${ADDR2LINE} -f -e "${root}/${MODULE}" ${address}
                OUTPUT_VARIABLE line ERROR_VARIABLE err)
message(STATUS "addr2line ${MODULE} ${address}:\n${line}")
if(NOT line MATCHES "^processUvTiles\n[^\n]*process_uv_tiles\\.cpp:[1-9]")
    fail("addr2line did not symbolise processUvTiles at ${address} through the debug link:\n"
         "${line}${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
