# Helpers shared by every folder of the suite.

# suite_add_test(NAME <name> SOURCES <src...> [LIBS <lib...>] [UI] [LABELS <label...>] [TIMEOUT <s>])
# One GoogleTest binary; each test case becomes its own CTest test so ctest -j spreads them over the cores.
# UI binaries run a QApplication on the offscreen platform.
function(suite_add_test)
  cmake_parse_arguments(T "UI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_UI)
    target_link_libraries(${T_NAME} PRIVATE test_main_ui)
  else()
    target_link_libraries(${T_NAME} PRIVATE test_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} suite_common)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR};SUITE_BINARY_DIR=${CMAKE_BINARY_DIR}"
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}")
endfunction()

# suite_add_benchmark(NAME <name> SOURCES <src...> [LIBS <lib...>])
function(suite_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT SUITE_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS} suite_common)
endfunction()

# suite_folder_library(<target> [LIBS <lib...>])
# The folder's library: every .cpp and .h directly in the calling folder. A folder without sources makes no target.
function(suite_folder_library target)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs} ${hdrs})
  target_link_libraries(${target} PUBLIC ${L_LIBS} suite_common)
endfunction()
