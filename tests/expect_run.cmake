cmake_policy(SET CMP0007 NEW)
# Runs COMMAND and checks its exit status and its combined output, against a
# regular expression or against the text of a file.
# -DCOMMAND=<list> -DEXPECTED_STATUS=<n> (-DEXPECTED_OUTPUT=<regex> | -DEXPECTED_FILE=<file>)

include(${CMAKE_CURRENT_LIST_DIR}/listing_order.cmake)

list(FILTER COMMAND EXCLUDE REGEX "^$")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A Windows program under Wine ends its lines with CRLF.
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")
set(output "${out}${err}")
if(NOT status STREQUAL EXPECTED_STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}\noutput:\n${output}")
endif()
if(DEFINED EXPECTED_FILE)
    file(READ "${EXPECTED_FILE}" expected)
    listing_order_removed("${expected}" expected)
    listing_order_removed("${output}" compared)
    if(NOT compared STREQUAL expected)
        message(FATAL_ERROR "output differs from ${EXPECTED_FILE}:\n${output}")
    endif()
elseif(NOT output MATCHES "${EXPECTED_OUTPUT}")
    message(FATAL_ERROR "output does not match '${EXPECTED_OUTPUT}':\n${output}")
endif()
