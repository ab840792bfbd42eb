# Parts that need more than a C++ compiler and CMake. Without what a part
# needs, the build leaves it out and says so in one line, naming what is
# missing and what brings it; with TOLSA_REQUIRE_ALL (the test run sets it)
# a missing part stops the configure instead, so nothing is skipped silently.
include_guard(GLOBAL)
option(TOLSA_REQUIRE_ALL "Fail the configure when any part cannot be built" OFF)

# tolsa_left_out(PART WHAT HOW): PART cannot be built without WHAT; HOW brings it.
function(tolsa_left_out part what how)
  if(TOLSA_REQUIRE_ALL)
    message(FATAL_ERROR "${part} needs ${what} (${how})")
  endif()
  message(STATUS "${part} left out: it needs ${what} (${how})")
  set_property(GLOBAL APPEND PROPERTY TOLSA_PARTS_LEFT_OUT "${part}")
endfunction()

function(tolsa_report_parts)
  get_property(left GLOBAL PROPERTY TOLSA_PARTS_LEFT_OUT)
  if(left)
    list(JOIN left ", " left)
    message(STATUS "Left out of this build: ${left}")
  else()
    message(STATUS "Every part is built")
  endif()
endfunction()

# tolsa_library(TARGET PART ...): an INTERFACE target for a library a part
# links: Debian's through pkg-config natively, on Windows the static build
# that scripts/build-mingw-deps.sh makes under build/PACKAGE-mingw/install.
# Without it, PART is left out (tolsa_left_out) and TARGET is not made.
#   PKGCONFIG name    DEBIAN packages    MINGW package    ARCHIVE lib/file.a
#   DEFINES ...       LINK ... (more for the Windows link)
function(tolsa_library target part)
  cmake_parse_arguments(PARSE_ARGV 2 dep "" "PKGCONFIG;DEBIAN;MINGW;ARCHIVE" "DEFINES;LINK")
  if(WIN32)
    set(prefix ${CMAKE_SOURCE_DIR}/build/${dep_MINGW}-mingw/install)
    if(NOT EXISTS ${prefix}/${dep_ARCHIVE})
      tolsa_left_out("${part}.exe" "${prefix}/${dep_ARCHIVE}" "run scripts/build-mingw-deps.sh ${dep_MINGW}")
      return()
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${prefix}/include)
    target_compile_definitions(${target} INTERFACE ${dep_DEFINES})
    target_link_libraries(${target} INTERFACE ${prefix}/${dep_ARCHIVE} ${dep_LINK})
  else()
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(${target}_pc QUIET IMPORTED_TARGET GLOBAL ${dep_PKGCONFIG})
    endif()
    if(NOT ${target}_pc_FOUND)
      tolsa_left_out("${part}" "${dep_PKGCONFIG}" "apt-get install ${dep_DEBIAN} pkgconf, or scripts/install-deps.sh")
      return()
    endif()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE PkgConfig::${target}_pc)
  endif()
endfunction()
