# Signs the installed Windows binaries with osslsigncode when a certificate is
# given in the environment (see Packaging.cmake); run at install time, so in
# the package step too. `binaries` lists them relative to the install prefix.
if(NOT DEFINED ENV{QUARNEL_SIGN_PFX} OR "$ENV{QUARNEL_SIGN_PFX}" STREQUAL "")
    return()
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "QUARNEL_SIGN_PFX is set but osslsigncode is missing (scripts/install-deps.sh)")
endif()
set(timestamp "")
if(NOT "$ENV{QUARNEL_SIGN_TIMESTAMP}" STREQUAL "")
    set(timestamp -ts "$ENV{QUARNEL_SIGN_TIMESTAMP}")
endif()
foreach(binary IN LISTS binaries)
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${binary}")
    # osslsigncode writes a new file; it then takes the place of the old one.
    execute_process(COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "$ENV{QUARNEL_SIGN_PFX}"
                            -pass "$ENV{QUARNEL_SIGN_PASSWORD}" -h sha256 -n Quarnel64
                            ${timestamp} -in "${file}" -out "${file}.signed"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        file(REMOVE "${file}.signed")
        message(FATAL_ERROR "cannot sign ${binary}:\n${out}")
    endif()
    file(RENAME "${file}.signed" "${file}")
    message(STATUS "Signed: ${binary}")
endforeach()
