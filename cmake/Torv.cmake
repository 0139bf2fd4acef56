# Helpers shared by the folders' CMakeLists: each folder's sources and tests
# are picked up by glob, so adding a file needs no edit here.

# torv_glob(<var> <folder-relative patterns...>)
function(torv_glob var)
  set(files)
  foreach(p IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${p}")
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# torv_test(<name> SOURCES <files...> LIBS <libs...> [GUI])
# One test binary, one ctest entry. GUI tests run on Qt's offscreen platform.
function(torv_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  if(T_GUI)
    list(APPEND T_SOURCES "${PROJECT_SOURCE_DIR}/toolkit/testing/gui_test_main.cpp")
    list(APPEND T_LIBS Qt6::Test)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE TORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(env "TORV_TEST_BIN_DIR=${CMAKE_BINARY_DIR}")
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  # Each suite takes seconds; a hang should cost minutes, not a quarter of
  # an hour (GUI tests also abort a single test stuck for a minute).
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
