# The cases that need no POSIX host, built for Windows with GoogleTest from
# Debian's source (googletest) and run under wine by CTest through the
# toolchain's emulator. The end-to-end runs of fitsparts.exe are driven from
# the POSIX side: tests/windows/wine_end_to_end.py.
set(GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
if(NOT EXISTS ${GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "GoogleTest's source not found in ${GTEST_SOURCE}: fitsparts.exe is built "
                 "without its test suite (scripts/install-deps --tests installs it)")
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(fitsparts_tests
  console/dialogue_test.cpp
  console/windows_interpreter_test.cpp
  files/file_copy_test.cpp
  files/output_file_test.cpp
  files/output_name_test.cpp
  files/progress_test.cpp
  files/windows_host_files_test.cpp
  files/windows_unicode_test.cpp
  files/stream_test.cpp
  fits/checksum_test.cpp
  fits/hdu_seal_test.cpp
  fits/summing_reader_test.cpp
  fits/hdu_choice_test.cpp
  fits/hdu_walk_test.cpp
  fits/header_scanner_test.cpp
  menu/command_line_parse_test.cpp
  menu/menu_front_test.cpp
  support/test_support.cpp
  support/windows_test_support.cpp)
target_include_directories(fitsparts_tests PRIVATE support)
target_link_libraries(fitsparts_tests PRIVATE fitsparts_core gtest gtest_main)
target_compile_options(fitsparts_tests PRIVATE -Wno-missing-field-initializers)
# One wine process for the whole suite: starting one per case would cost
# more than the cases.
add_test(NAME windows_unit_tests COMMAND fitsparts_tests --gtest_brief=1)
