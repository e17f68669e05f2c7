# Provides Boost::filesystem (Boost 1.81, static) built from source: for the
# Windows cross build, and for the native build's module
# (QUARNEL_STATIC_BOOST), which cannot link Debian's static library (it is
# not position-independent).
#
# Included by the top-level CMakeLists.txt. scripts/build-boost.sh
# builds the library from Debian's boost1.81 source package into the build
# tree at configure time; it does nothing when its stamp says the build there
# is current, so later configures are quick.

set(BOOST_SOURCE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-boost.sh")
get_filename_component(BOOST_SOURCE_SCRIPT "${BOOST_SOURCE_SCRIPT}" ABSOLUTE)
if(WIN32)
  set(BOOST_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/boost-mingw")
else()
  set(BOOST_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/boost-posix")
endif()

# A change to the script (flags, sources, Boost version) reconfigures and so
# rebuilds the library.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BOOST_SOURCE_SCRIPT}")

find_program(BOOST_SOURCE_SH NAMES sh REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(NOT EXISTS "${BOOST_SOURCE_DIR}/stamp")
  message(STATUS "Building Boost.Filesystem for ${QUARNEL_PLATFORM} (first configure: download and compile, a minute or two)")
endif()
execute_process(
  COMMAND "${BOOST_SOURCE_SH}" "${BOOST_SOURCE_SCRIPT}" "${BOOST_SOURCE_DIR}" ${QUARNEL_PLATFORM}
  RESULT_VARIABLE _boost_source_result
  OUTPUT_VARIABLE _boost_source_output
  ERROR_VARIABLE _boost_source_output)
if(NOT _boost_source_result EQUAL 0)
  string(STRIP "${_boost_source_output}" _boost_source_output)
  message(FATAL_ERROR
    "Building Boost.Filesystem for ${QUARNEL_PLATFORM} failed (${_boost_source_result}):\n"
    "${_boost_source_output}\n"
    "Command: ${BOOST_SOURCE_SH} ${BOOST_SOURCE_SCRIPT} ${BOOST_SOURCE_DIR} ${QUARNEL_PLATFORM}")
endif()

if(NOT TARGET Boost::filesystem)
  add_library(Boost::filesystem STATIC IMPORTED GLOBAL)
  set_target_properties(Boost::filesystem PROPERTIES
    IMPORTED_LOCATION "${BOOST_SOURCE_DIR}/lib/libboost_filesystem.a"
    INTERFACE_INCLUDE_DIRECTORIES "${BOOST_SOURCE_DIR}/include")
  if(WIN32)
    # unique_path draws random bytes from BCryptGenRandom.
    set_target_properties(Boost::filesystem PROPERTIES INTERFACE_LINK_LIBRARIES bcrypt)
  endif()
endif()
