# What the tests of the programs run as a pipeline runs them share
# (split_program_test.cmake, unpack_program_test.cmake): a failure with its
# message, a program run with its exit status and output, a match expected,
# and the files of a folder.

function(fail)
    string(JOIN "" message ${ARGN})
    message(FATAL_ERROR "${message}")
endfunction()

# Runs `program` (through EMULATOR where it is set) with ARGN in `folder`, or
# where the test runs when `folder` is empty; sets status, out and err in the
# caller, CR LF read as LF.
function(run_program program folder)
    set(where "")
    if(NOT folder STREQUAL "")
        set(where WORKING_DIRECTORY "${folder}")
    endif()
    execute_process(${where} COMMAND ${EMULATOR} "${program}" ${ARGN}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
    set(status "${status}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

# run_program, failing unless the program ends with `expected_status`; the
# failure names it `name`. Sets out and err in the caller.
function(expect_program name program folder expected_status)
    run_program("${program}" "${folder}" ${ARGN})
    if(NOT status EQUAL expected_status)
        fail("${name} ${ARGN}: status ${status}, not ${expected_status}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_match text pattern what)
    if(NOT text MATCHES "${pattern}")
        fail("${what}: no match for '${pattern}' in:\n${text}")
    endif()
endfunction()

# The names in `folder`, folders among them, sorted.
function(files_in folder out_var)
    file(GLOB names RELATIVE "${folder}" "${folder}/*")
    list(SORT names)
    set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The paths of the files below `folder`, at any depth, relative to it, sorted.
function(files_below folder out_var)
    file(GLOB_RECURSE names RELATIVE "${folder}" "${folder}/*")
    list(SORT names)
    set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Makes the locale ja_JP.UTF-8 (code page 932 under Wine) in SCRATCH/locales
# with localedef, for LOCPATH; where it cannot (no locales package), drops
# the rows of that locale from the list `table_var` with a warning.
function(with_japanese_locale table_var)
    set(table "${${table_var}}")
    file(MAKE_DIRECTORY "${SCRATCH}/locales")
    execute_process(COMMAND localedef -i ja_JP -f UTF-8 "${SCRATCH}/locales/ja_JP.UTF-8"
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT EXISTS "${SCRATCH}/locales/ja_JP.UTF-8/LC_CTYPE")
        message(WARNING "no ja_JP.UTF-8 from localedef (Debian's locales package): "
                        "code page 932 not tested")
        list(FILTER table EXCLUDE REGEX "^ja_JP")
    endif()
    set(${table_var} "${table}" PARENT_SCOPE)
endfunction()
