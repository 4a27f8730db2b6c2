# Helpers that give every deliverable the same shape: include/, src/, tests/, fuzz/.

# The linker version script of every module loaded by name.
set(TALVEX_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

# talvex_library(<target> OUTPUT <name> LINK <libs...> [PUBLIC_LINK <libs...>])
# Builds src/*.cpp of the current folder into bin/ of the installation tree. <target>_headers is
# the library's include/ folder with the headers of its public links, for deliverables that
# include the headers without linking the library; the library itself links it publicly.
function(talvex_library target)
  cmake_parse_arguments(ARG "" "OUTPUT" "LINK;PUBLIC_LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} SHARED ${sources})
  add_library(${target}_headers INTERFACE)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target}_headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  foreach(lib ${ARG_PUBLIC_LINK})
    if(lib MATCHES "_headers$")
      target_link_libraries(${target}_headers INTERFACE ${lib})
    elseif(TARGET ${lib}_headers)
      target_link_libraries(${target}_headers INTERFACE ${lib}_headers)
    elseif(TARGET ${lib})
      target_include_directories(${target}_headers INTERFACE
        $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_LINK} PUBLIC ${target}_headers ${ARG_PUBLIC_LINK})
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endfunction()

# talvex_plugin(<target> [OUTPUT <name>] [DEST <folder>] [SOURCES <files...>] LINK <libs...>)
# A module loaded by name with dlopen(RTLD_NOW | RTLD_LOCAL), from src/*.cpp unless SOURCES are
# given. Without DEST it is bin/lib<name>.so; with DEST (a folder of the installation tree such as
# reasm, or an absolute folder for the tests' modules) it is <DEST>/<name>.so, since module folders
# are keyed by file name. Its RPATH leads to bin/. It exports only its extern "C" factories (marked
# TALVEX_EXPORT): the version script also hides the C++ symbols that hidden visibility leaves
# exported, such as the standard library's template code.
function(talvex_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT;DEST" "SOURCES;LINK" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} MODULE ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    add_library(${target} MODULE ${sources})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LINK})
  target_link_options(${target} PRIVATE -Wl,--version-script=${TALVEX_PLUGIN_EXPORTS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TALVEX_PLUGIN_EXPORTS})
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
  set(dir ${TALVEX_TREE}/bin)
  if(ARG_DEST)
    get_filename_component(dir ${ARG_DEST} ABSOLUTE BASE_DIR ${TALVEX_TREE})
    set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${dir})
  endif()
  file(RELATIVE_PATH to_bin ${dir} ${TALVEX_TREE}/bin)
  set(rpath "$ORIGIN")
  if(to_bin)
    string(APPEND rpath "/${to_bin}")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${rpath}" INSTALL_RPATH "${rpath}")
endfunction()

# talvex_tests(<target> LINK <libs...> [LABELS <labels...>] [SOURCES <files...>] [SERIAL])
# One test binary per deliverable from tests/*.cpp, registered with CTest (label unit unless given);
# SERIAL tests run while no other test runs.
function(talvex_tests target)
  cmake_parse_arguments(ARG "SERIAL" "" "LINK;LABELS;SOURCES" ${ARGN})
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
    TALVEX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "TZ=UTC;LC_ALL=C" RUN_SERIAL ${ARG_SERIAL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# talvex_fuzzer(<name> SOURCES <files...> LINK <libs...> [SEEDS <folders or files...>])
# In the fuzz preset, a libFuzzer target in build/fuzz/fuzz; its seed folders are listed, one per
# line, in <name>.seeds beside it, and CI hands them to the fuzzer as extra corpora. In the other
# presets the same sources with a replay main: the test fuzz_replay.<name> runs every seed through
# the entry point once, so a committed reproducer that fails again fails the test suite.
function(talvex_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;SEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(TALVEX_FUZZ)
    list(JOIN ARG_SEEDS "\n" seed_lines)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${seed_lines}\n")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TALVEX_FUZZERS ${name})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testing/fuzz_replay/replay_main.cpp)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${ARG_SEEDS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit ENVIRONMENT "TZ=UTC;LC_ALL=C")
  endif()
endfunction()

# talvex_bench(<name> [SOURCES <files...>] LINK <libs...>)
# A Google Benchmark program in build/<preset>/bench from <name>.cpp unless SOURCES are given; it
# links the shared test support (the fake session, frame records, the shared captures) and the
# figures reporter of bench/support.
function(talvex_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} talvex_test_support talvex_bench_figures
    benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

get_filename_component(TALVEX_CAPTURES_DIR ${CMAKE_SOURCE_DIR}/../shared/captures ABSOLUTE)
