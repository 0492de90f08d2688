# Helpers shared by every folder of the suite.

# Sanitizer builds. SUITE_ASAN: AddressSanitizer and UndefinedBehaviorSanitizer, any undefined behaviour fatal.
# SUITE_FUZZ: the same under clang with libFuzzer's coverage on every target, and the fuzz targets of tests/fuzz.
option(SUITE_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SUITE_FUZZ "Build the libFuzzer targets of tests/fuzz (needs clang)" OFF)
if(SUITE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SUITE_FUZZ=ON needs clang: configure with CC=clang-16 CXX=clang++-16")
endif()
if(SUITE_ASAN OR SUITE_FUZZ)
  target_compile_options(suite_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  target_link_options(suite_common INTERFACE -fsanitize=address,undefined)
endif()
if(SUITE_FUZZ)
  target_compile_options(suite_common INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Precompiled headers (SUITE_PCH=ON): the Qt and standard headers nearly every source includes are parsed once per
# target. Measured on a clean build they halve a source's own compile time but cost a ~150 MB header per target
# with debug information, so the whole build came out no faster; off by default.
option(SUITE_PCH "Precompile the common Qt and standard headers of each target" OFF)
set(SUITE_PCH_CORE
  <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QString> <QStringList> <QVariant>
  <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <string>
  <vector>)
set(SUITE_PCH_WIDGETS <QWidget> <QLabel> <QPushButton> <QLineEdit> <QComboBox>)

# suite_precompile(<target> [WIDGETS] [TEST])
function(suite_precompile target)
  cmake_parse_arguments(P "WIDGETS;TEST" "" "" ${ARGN})
  if(NOT SUITE_PCH)
    return()
  endif()
  set(headers ${SUITE_PCH_CORE})
  if(P_WIDGETS)
    list(APPEND headers ${SUITE_PCH_WIDGETS})
  endif()
  if(P_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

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
  # The programs' binaries can record the texts they ask for (tests/support/TextRecording.cpp).
  if(T_NAME MATCHES "^(tolvane|dravik|pelorn)_")
    target_link_libraries(${T_NAME} PRIVATE test_texts)
  endif()
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER 1 OR T_UI)
    if(T_UI)
      suite_precompile(${T_NAME} TEST WIDGETS)
    else()
      suite_precompile(${T_NAME} TEST)
    endif()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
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
  if("Qt6::Widgets" IN_LIST L_LIBS)
    suite_precompile(${target} WIDGETS)
  else()
    suite_precompile(${target})
  endif()
endfunction()

# suite_add_version_block(<target> [KEY=VALUE...])
# Gives an executable its version information (platform/VersionBlock.h): a generated source holds the block as a
# used static array. FixedFileVersion and FixedProductVersion come from the project version as a.b.c.d,
# ProductRevision is the build date (yyyymmdd); KEY=VALUE arguments add keys or replace these. A value may hold
# ';' (an argument piece without '=' continues the previous value).
function(suite_add_version_block target)
  set(numbers ${CMAKE_PROJECT_VERSION_MAJOR} ${CMAKE_PROJECT_VERSION_MINOR} ${CMAKE_PROJECT_VERSION_PATCH}
      ${CMAKE_PROJECT_VERSION_TWEAK})
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    list(LENGTH numbers count)
  endwhile()
  list(JOIN numbers "." fixed)
  string(TIMESTAMP revision "%Y%m%d")
  set(keys FixedFileVersion FixedProductVersion ProductRevision)
  set(value_FixedFileVersion "${fixed}")
  set(value_FixedProductVersion "${fixed}")
  set(value_ProductRevision "${revision}")
  set(last "")
  foreach(arg IN LISTS ARGN)
    string(FIND "${arg}" "=" eq)
    if(eq LESS 1)
      if(last STREQUAL "")
        message(FATAL_ERROR "suite_add_version_block: '${arg}' is not KEY=VALUE")
      endif()
      string(APPEND value_${last} ";${arg}")
      continue()
    endif()
    string(SUBSTRING "${arg}" 0 ${eq} key)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${arg}" ${from} -1 value)
    set(last "")
    foreach(known IN LISTS keys)
      string(TOLOWER "${known}" a)
      string(TOLOWER "${key}" b)
      if(a STREQUAL b)
        set(last ${known})
      endif()
    endforeach()
    if(last STREQUAL "")
      list(APPEND keys ${key})
      set(last ${key})
    endif()
    set(value_${last} "${value}")
  endforeach()
  set(payload "")
  foreach(key IN LISTS keys)
    string(APPEND payload "${key}=${value_${key}}\n")
  endforeach()
  string(LENGTH "${payload}" length)
  set(bytes "0x89,0x53,0x55,0x49,0x54,0x45,0x2d,0x56,0x45,0x52,0x53,0x49,0x4f,0x4e,0x0d,0x0a,")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${length} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND bytes "${byte},")
  endforeach()
  string(HEX "${payload}" hex)
  string(SHA256 digest "${payload}")
  string(APPEND hex "${digest}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND bytes "${hex}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  file(GENERATE OUTPUT "${out}" CONTENT
"// Generated by suite_add_version_block: the version information of ${target}.
[[gnu::used]] static const unsigned char versionBlock[] = {${bytes}};
")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# suite_add_resource_library(NAME <base> DIR <folder...> DESTINATION <target>)
# Builds the resource library <base>.rcc from every file under the folders (entry names are the paths relative to
# their folder, stored uncompressed; a later folder's file replaces an earlier one's of the same name, so a test
# can lay its own identity over a program's library) and puts it in the folder of <target>'s output, where the
# programs look for it.
function(suite_add_resource_library)
  cmake_parse_arguments(R "" "NAME;DESTINATION" "DIR" ${ARGN})
  set(entries "")
  foreach(folder IN LISTS R_DIR)
    get_filename_component(dir "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
    foreach(f IN LISTS files)
      string(MAKE_C_IDENTIFIER "${f}" key)
      if(NOT DEFINED source_${key})
        list(APPEND entries "${f}")
      endif()
      set(source_${key} "${dir}/${f}")
    endforeach()
  endforeach()
  list(SORT entries)
  set(qrc "<RCC>\n  <qresource prefix=\"/\">\n")
  foreach(f IN LISTS entries)
    string(MAKE_C_IDENTIFIER "${f}" key)
    set(escaped "${f}")
    string(REPLACE "&" "&amp;" escaped "${escaped}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(REPLACE "\"" "&quot;" escaped "${escaped}")
    set(source "${source_${key}}")
    string(REPLACE "&" "&amp;" source "${source}")
    string(REPLACE "<" "&lt;" source "${source}")
    string(REPLACE "\"" "&quot;" source "${source}")
    string(APPEND qrc "    <file alias=\"${escaped}\">${source}</file>\n")
  endforeach()
  string(APPEND qrc "  </qresource>\n</RCC>\n")
  set(stem ${R_NAME}_for_${R_DESTINATION})
  set(qrc_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}.qrc")
  # written only when it changes, so an unchanged folder does not rebuild
  file(WRITE "${qrc_file}.new" "${qrc}")
  configure_file("${qrc_file}.new" "${qrc_file}" COPYONLY)
  set(rcc "${CMAKE_CURRENT_BINARY_DIR}/${stem}/${R_NAME}.rcc")
  qt_add_binary_resources(${stem}_rcc "${qrc_file}" DESTINATION "${rcc}" OPTIONS --no-compress)
  add_custom_target(${stem}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${rcc}" "$<TARGET_FILE_DIR:${R_DESTINATION}>/${R_NAME}.rcc"
    VERBATIM)
  add_dependencies(${stem} ${stem}_rcc)
  add_dependencies(${R_DESTINATION} ${stem})
endfunction()

# suite_add_ostrel_description(DESTINATION <target>)
# Puts the firmware component's device description (resources/ostrel, one file for both configurators) in the
# folder "Ostrel" beside <target>'s output, where the firmware pages look for it.
function(suite_add_ostrel_description)
  cmake_parse_arguments(O "" "DESTINATION" "" ${ARGN})
  set(source "${CMAKE_SOURCE_DIR}/resources/ostrel/DeviceDescription.xml")
  set(stem ostrel_description_for_${O_DESTINATION})
  add_custom_target(${stem}
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${O_DESTINATION}>/Ostrel"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "$<TARGET_FILE_DIR:${O_DESTINATION}>/Ostrel/DeviceDescription.xml"
    DEPENDS "${source}"
    VERBATIM)
  add_dependencies(${O_DESTINATION} ${stem})
endfunction()

# suite_add_language_file(TARGET <target> FILE <file>)
# Puts a language file beside <target>'s executable, where the text handler lists the language files, and installs
# it into the program's folder (<prefix>/<target>).
function(suite_add_language_file)
  cmake_parse_arguments(L "" "TARGET;FILE" "" ${ARGN})
  get_filename_component(file "${L_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${L_TARGET}_${name}" copy)
  add_custom_target(${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "$<TARGET_FILE_DIR:${L_TARGET}>/${name}"
    DEPENDS "${file}"
    VERBATIM)
  add_dependencies(${L_TARGET} ${copy})
  install(FILES "${file}" DESTINATION ${L_TARGET})
endfunction()
