# Helpers that give every deliverable the same shape: include/, src/, tests/, fuzz/.

# talvex_library(<target> OUTPUT <name> [MODULE] [DEST <tree subfolder>] LINK <libs...> [PUBLIC_LINK <libs...>])
# Builds src/*.cpp of the current folder into the installation tree (bin/ unless DEST says otherwise).
function(talvex_library target)
  cmake_parse_arguments(ARG "MODULE" "OUTPUT;DEST" "LINK;PUBLIC_LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ARG_MODULE)
    add_library(${target} MODULE ${sources})
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    add_library(${target} SHARED ${sources})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_LINK} PUBLIC ${ARG_PUBLIC_LINK})
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
  if(ARG_DEST)
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${TALVEX_TREE}/${ARG_DEST}
      BUILD_RPATH "$ORIGIN/../bin" INSTALL_RPATH "$ORIGIN/../bin")
  else()
    set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# talvex_tests(<target> LINK <libs...> [LABELS <labels...>])
# One test binary per deliverable from tests/*.cpp, registered with CTest (label unit unless given).
function(talvex_tests target)
  cmake_parse_arguments(ARG "" "" "LINK;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LINK} talvex_test_support talvex_gtest_main GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    TALVEX_TREE="${TALVEX_TREE}"
    TALVEX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    TALVEX_CAPTURES="${TALVEX_CAPTURES_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "TZ=UTC;LC_ALL=C"
    DISCOVERY_TIMEOUT 60)
endfunction()

# talvex_fuzzer(<name> SOURCES <files...> LINK <libs...> [SEEDS <folders...>])
# A libFuzzer target, built only in the fuzz preset. The seed folders are listed, one per line,
# in fuzz/<name>.seeds beside the binary; CI hands them to the fuzzer as extra corpora.
function(talvex_fuzzer name)
  if(NOT TALVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;SEEDS" ${ARGN})
  list(JOIN ARG_SEEDS "\n" seed_lines)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${seed_lines}\n")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY TALVEX_FUZZERS ${name})
endfunction()

get_filename_component(TALVEX_CAPTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/captures ABSOLUTE)
