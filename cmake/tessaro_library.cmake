# tessaro_library(NAME SOURCES a.cpp b.cpp DEPS lib1 lib2 TESTS x_test.cpp y_test.cpp TEST_DEPS extra)
# One static library per folder; its tests (name_test.cpp beside the code) form one test executable.
set(TESSARO_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+ and insert once they are
  # inlined (GCC bugs 105329 and 105651, fixed in GCC 13): false positives, no overlap exists.
  list(APPEND TESSARO_WARNINGS -Wno-restrict)
endif()

function(tessaro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TESSARO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_TESTS)
    add_executable(${name}_test ${ARG_TESTS})
    target_compile_options(${name}_test PRIVATE ${TESSARO_WARNINGS})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_test PRIVATE
      TESSARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TESSARO_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TESSARO_CONFIG=/nonexistent/tessaro-test.conf")
  endif()
endfunction()
