# Shared compile settings and the helpers every folder uses.

set(VISTRA_WARNINGS -Wall -Wextra)

if(VISTRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VISTRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VISTRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VISTRA_SANITIZE must be empty, address or thread")
endif()

if(VISTRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VISTRA_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vistra_module(NAME [DEPS targets...] [EXTRA_SOURCES files...] [EXCLUDE files...] [SOURCES files...])
# One static library per source folder, made of every .cpp/.h in that folder (not its subfolders:
# a subfolder that is a module of its own calls vistra_module itself). A folder that holds two
# libraries names the files of one in SOURCES and leaves them out of the other with EXCLUDE
# (both relative to the folder).
function(vistra_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXTRA_SOURCES;EXCLUDE;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _src)
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(_excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
  set(_all ${_src} ${ARG_EXTRA_SOURCES})
  list(FILTER _all INCLUDE REGEX "\\.cpp$")
  if(NOT _all)
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_src} ${ARG_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VISTRA_WARNINGS})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS VISTRA_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# vistra_test(NAME [DEPS targets...] [TIMEOUT seconds])
# One GoogleTest program per test folder, made of every .cpp in it, discovered by CTest.
function(vistra_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(NOT _cpp)
    return()
  endif()
  add_executable(${name} ${_src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests AUTOMOC ON)
  target_compile_options(${name} PRIVATE ${VISTRA_WARNINGS})
  target_link_libraries(${name} PRIVATE vistra_test_main ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VISTRA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    VISTRA_BIN_DIR="${VISTRA_BIN_DIR}"
    VISTRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Parametrised cases are named by their name generators alone: a printed value in a CTest name
  # may change between runs, and then -R and --rerun-failed miss the case. Hidden (DISABLED_) cases
  # are the child-process helpers of other tests, not tests of their own.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    TEST_FILTER "-*.DISABLED_*"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name}
    DISCOVERY_MODE PRE_TEST)
endfunction()

# vistra_bench(NAME SOURCES... DEPS ...)
function(vistra_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(${name} PRIVATE ${VISTRA_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    VISTRA_TESTDATA_DIR="${VISTRA_TESTDATA_PATH}" VISTRA_BIN_DIR="${VISTRA_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# vistra_fuzzer(NAME SOURCE DEPS ...)
function(vistra_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
