cmake_policy(SET CMP0007 NEW)
# Runs COMMAND and checks its exit status and its combined output.
# -DCOMMAND=<list> -DEXPECTED_STATUS=<n> -DEXPECTED_OUTPUT=<regex>
list(FILTER COMMAND EXCLUDE REGEX "^$")
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A Windows program under Wine ends its lines with CRLF.
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")
set(output "${out}${err}")
if(NOT status STREQUAL EXPECTED_STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}\noutput:\n${output}")
endif()
if(NOT output MATCHES "${EXPECTED_OUTPUT}")
    message(FATAL_ERROR "output does not match '${EXPECTED_OUTPUT}':\n${output}")
endif()
