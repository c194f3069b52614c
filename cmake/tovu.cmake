# tovu_module(NAME <target> [DEPS <targets or libraries>...] [TEST_DEPS ...])
#
# Builds the folder's non-test sources (*.cc but not *_test.cc, *_fuzz.cc, *_bench.cc) into a
# static library <target> (an INTERFACE library when the folder has only headers) and, with
# BUILD_TESTING, *_test.cc into one GoogleTest executable <target>_test registered with
# CTest. With TOVU_FUZZ, every *_fuzz.cc becomes a libFuzzer executable.
function(tovu_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(_srcs)
  set(_tests)
  set(_fuzz)
  foreach(_f IN LISTS _all)
    if(_f MATCHES "_test\\.cc$")
      list(APPEND _tests ${_f})
    elseif(_f MATCHES "_fuzz\\.cc$")
      list(APPEND _fuzz ${_f})
    elseif(_f MATCHES "_bench\\.cc$")
    else()
      list(APPEND _srcs ${_f})
    endif()
  endforeach()

  if(_srcs)
    add_library(${M_NAME} STATIC ${_srcs})
    target_include_directories(${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  else()
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
  endif()

  if(_tests AND BUILD_TESTING)
    add_executable(${M_NAME}_test ${_tests})
    target_link_libraries(${M_NAME}_test PRIVATE ${M_NAME} ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${M_NAME}_test PRIVATE
      TOVU_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TOVU_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      TOVU_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${M_NAME}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TOVU_BIN=${CMAKE_BINARY_DIR}/cli/main/tovu")
  endif()

  if(TOVU_FUZZ AND _fuzz)
    foreach(_f IN LISTS _fuzz)
      get_filename_component(_fname ${_f} NAME_WE)
      add_executable(${_fname} ${_f})
      target_link_options(${_fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${_fname} PRIVATE ${M_NAME})
    endforeach()
  endif()
endfunction()
