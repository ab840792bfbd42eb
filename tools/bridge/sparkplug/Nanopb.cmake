# TOLSA_NANOPB: the nanopb runtime target, or empty when there is none.
# Included from the code's and the tests' CMakeLists, whichever comes first,
# so both the variable (a cache entry) and the targets are global.
#
# libnanopb-dev on Linux; on Windows a static build made from Debian's nanopb
# source package by scripts/build-mingw-deps.sh, without which the
# Sparkplug code (and so tolsa-bridge.exe) is left out.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/Parts.cmake)
set(TOLSA_NANOPB "" CACHE INTERNAL "")
# The generator runs on the build machine for both targets.
find_program(TOLSA_NANOPB_GENERATOR NAMES nanopb_generator.py nanopb_generator)
if(NOT TOLSA_NANOPB_GENERATOR)
  tolsa_left_out("Sparkplug B (and tolsa-bridge)" "the nanopb generator"
                 "apt-get install nanopb, or scripts/install-deps.sh")
elseif(WIN32)
  set(TOLSA_NANOPB_MINGW ${CMAKE_SOURCE_DIR}/build/nanopb-mingw/install CACHE PATH
      "Static nanopb runtime for mingw-w64 (scripts/build-mingw-deps.sh)")
  if(EXISTS ${TOLSA_NANOPB_MINGW}/lib/libprotobuf-nanopb.a)
    add_library(tolsa_nanopb INTERFACE)
    target_include_directories(tolsa_nanopb SYSTEM INTERFACE ${TOLSA_NANOPB_MINGW}/include)
    target_link_libraries(tolsa_nanopb INTERFACE ${TOLSA_NANOPB_MINGW}/lib/libprotobuf-nanopb.a)
    set(TOLSA_NANOPB tolsa_nanopb CACHE INTERNAL "")
  else()
    tolsa_left_out("Sparkplug B (and tolsa-bridge.exe)" "${TOLSA_NANOPB_MINGW}/lib/libprotobuf-nanopb.a"
                   "run scripts/build-mingw-deps.sh nanopb")
  endif()
else()
  find_package(nanopb CONFIG QUIET GLOBAL)
  if(nanopb_FOUND)
    set(TOLSA_NANOPB nanopb::protobuf-nanopb-static CACHE INTERNAL "")
  else()
    tolsa_left_out("Sparkplug B (and tolsa-bridge)" "the nanopb runtime"
                   "apt-get install libnanopb-dev, or scripts/install-deps.sh")
  endif()
endif()
