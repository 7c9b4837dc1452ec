# A gtest executable of the component's imaging helpers: linked from the component's objects,
# with the test support headers and the committed imaging fixtures.
function(orv_component_imaging_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE component_objects GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_compile_definitions(${target} PRIVATE FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/imaging")
  orv_warnings(${target})
  gtest_discover_tests(${target})
endfunction()

# A gtest executable that reaches the component only through the shared library's exports, as an
# application does (tests/support/ComponentLibrary.h).
function(orv_component_entry_point_test target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE component_projection orvplatform GTest::gtest_main ${CMAKE_DL_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_compile_definitions(${target} PRIVATE COMPONENT_LIBRARY="$<TARGET_FILE:OrvinellComponent>"
    FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures/imaging")
  add_dependencies(${target} OrvinellComponent)
  orv_warnings(${target})
  gtest_discover_tests(${target})
endfunction()
