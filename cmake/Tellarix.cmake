# Helpers shared by the module folders.

find_package(GTest QUIET)
include(GoogleTest)

# tellarix_add_gtest(NAME SOURCES a.cpp b.cpp LIBS tx_x tx_y)
# One test executable per module folder; each TEST becomes a CTest case.
function(tellarix_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TELLARIX_ROMS_DIR="${TELLARIX_ROMS_DIR}"
    TELLARIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TELLARIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Test runs of the emulator keep their settings, states and screenshots in the build folder,
  # never in the user's own folders.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/config;XDG_PICTURES_DIR=${CMAKE_BINARY_DIR}/testhome/${name}/pictures")
endfunction()
