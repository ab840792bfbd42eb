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
