# Each link writes the files it read, libraries and start files included, to
# link-inputs/TARGET.d (the linker's own dependency file), so that
# scripts/check-build-inputs.py can tell where every one came from. Compiles
# need nothing added: ninja keeps their header lists (ninja -t deps).
include_guard(GLOBAL)
include(CheckLinkerFlag)
set(TOLSA_LINK_INPUTS_DIR ${CMAKE_BINARY_DIR}/link-inputs)
check_linker_flag(CXX "LINKER:--dependency-file=${CMAKE_BINARY_DIR}/CMakeFiles/link-inputs-check.d"
  TOLSA_LINKER_LISTS_INPUTS)
if(TOLSA_LINKER_LISTS_INPUTS)
  file(MAKE_DIRECTORY ${TOLSA_LINK_INPUTS_DIR})
  add_link_options("LINKER:--dependency-file=${TOLSA_LINK_INPUTS_DIR}/$<TARGET_PROPERTY:NAME>.d")
endif()
