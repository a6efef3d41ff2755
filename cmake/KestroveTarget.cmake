# Warnings are errors on our own code only; Qt and system headers come in as SYSTEM includes.
function(kestrove_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# A program that shows the window names Qt's core, GUI, QML and Quick libraries first among
# the libraries it needs. As a program starts, the dynamic loader looks up every symbol each
# library refers to (Qt's libraries bind all of theirs as they load) through the program's
# libraries in the order the program names them, and these four define most of those
# symbols: named after the others, each lookup first passed over every library named before
# them.
function(kestrove_window_program_link_order target)
  set(first)
  foreach(library Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick)
    list(APPEND first "$<TARGET_LINKER_FILE:${library}>")
  endforeach()
  # Ahead of the program's own objects, and named even where the toolchain leaves out a
  # library nothing has asked for yet.
  target_link_options(${target} BEFORE PRIVATE "LINKER:--push-state,--no-as-needed" ${first}
    "LINKER:--pop-state")
endfunction()

# Precompiled headers: parsing Qt, the standard library and GoogleTest is most of the
# compile time of a typical file here. Two small donor targets build one header each
# (compiled with the same warnings and definitions as our code) and every area and test
# program reuses it, so each is compiled once per build, not once per target. No Qt Test
# header goes in: they read definitions that differ from one test folder to the next.
option(KESTROVE_PCH "Reuse precompiled Qt, standard library and GoogleTest headers" ON)
set(KESTROVE_PCH_CORE
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QJsonValue> <QList> <QObject> <QPointer> <QSet> <QString> <QStringList>
  <QTimer> <QUuid> <algorithm> <functional> <memory> <optional> <utility>)
# View modules: the QML caches and type registrations Qt generates for each QML file parse
# the QML engine's private headers, which is most of their compile time.
set(KESTROVE_PCH_UI
  <QtQml/qqmlprivate.h> <QtQml/qqml.h> <QtQml/qqmlengine.h> <QtQml/qqmlcontext.h>
  <QtQml/qqmlcomponent.h> <QtQml/qjsengine.h> <QtQml/qjsvalue.h> <QtQml/qjsprimitivevalue.h>
  <QAbstractListModel> <QVariant> <QUrl> <cmath> <limits> <type_traits>)

# Gives the QML module `module` (its C++ target, the QML cache Qt made beside it) the
# view modules' precompiled header.
function(kestrove_qml_module_pch module)
  foreach(target ${module} ${module}_qmlcache)
    if(TARGET ${target})
      # The header is made with our definitions; Qt's keywords stay off here too.
      target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
      kestrove_use_pch(${target} kestrove_pch_ui)
      kestrove_unity(${target})
    endif()
  endforeach()
endfunction()

# Gives every QML module defined under the folder `dir` (the C++ target qt_add_qml_module
# made) the import paths that follow. Qt hands the QML compiler only Qt's own modules; a
# binding that reads another module of ours (the kit's theme, the shared row models) is
# then left to the interpreter, though qmllint, which finds the build's modules, counts it
# compiled. Set after the modules are defined, so a new module gets them too.
function(kestrove_qml_import_paths dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(output_dir ${target} QT_QML_MODULE_OUTPUT_DIRECTORY)
    if(output_dir)
      set_property(TARGET ${target} APPEND PROPERTY QT_QML_IMPORT_PATH ${ARGN})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    kestrove_qml_import_paths(${folder} ${ARGN})
  endforeach()
endfunction()

function(kestrove_pch_donor name)
  cmake_parse_arguments(ARG "" "" "HEADERS;DEPENDS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Donor of a precompiled header; holds no code.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  kestrove_warnings(${name})
endfunction()
function(kestrove_use_pch target donor)
  if(KESTROVE_PCH)
    if(NOT TARGET ${donor})
      if(donor STREQUAL "kestrove_pch_core")
        kestrove_pch_donor(kestrove_pch_core HEADERS ${KESTROVE_PCH_CORE} DEPENDS Qt6::Core)
      elseif(donor STREQUAL "kestrove_pch_ui")
        kestrove_pch_donor(kestrove_pch_ui
          HEADERS ${KESTROVE_PCH_CORE} ${KESTROVE_PCH_UI}
          DEPENDS Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick)
      else()
        kestrove_pch_donor(kestrove_pch_tests
          HEADERS ${KESTROVE_PCH_CORE} <QTemporaryDir> <gmock/gmock.h> <gtest/gtest.h>
          DEPENDS Qt6::Core Qt6::Gui GTest::gtest GTest::gmock)
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

# Unity builds: most of a file's compile time is instantiating and emitting the same Qt,
# standard library and GoogleTest templates every other file of its target also uses;
# compiled a few files at a time, that work is done once per batch. Names local to a file
# must therefore differ from those of the other files of its target.
option(KESTROVE_UNITY "Compile areas, view modules and test programs a few files at a time" ON)
set(KESTROVE_UNITY_BATCH 6 CACHE STRING "Files per unity batch")
function(kestrove_unity target)
  if(KESTROVE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${KESTROVE_UNITY_BATCH})
    # Each file is included into its batch: a fixture in a file's anonymous namespace is
    # then "from a header" to the compiler, which is what it should be here.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# One static library per area. Sources are collected from the area's folder so that
# several people can add files to one area without touching its CMakeLists.
function(kestrove_area name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  add_library(kestrove::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  kestrove_warnings(${name})
  kestrove_use_pch(${name} kestrove_pch_core)
  kestrove_unity(${name})
endfunction()

# A test's time limit only ends a hung run; an instrumented build (the sanitizers) runs
# several times slower and stretches every limit by this factor.
set(KESTROVE_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test's time limit")
function(kestrove_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${KESTROVE_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# One test program: every *.cpp under `dir`, the executable "<name>_tests" and the test "<name>".
function(kestrove_test_program name dir)
  cmake_parse_arguments(ARG "" "WRAPPER;TIMEOUT" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${name}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE kestrove_test_support ${ARG_DEPENDS})
  kestrove_warnings(${exe})
  kestrove_use_pch(${exe} kestrove_pch_tests)
  kestrove_unity(${exe})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${exe}>)
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${exe}>)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTROVE_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  kestrove_test_timeout(${name} ${ARG_TIMEOUT})
endfunction()

# One test executable per area: every *.cpp under tests/<area>.
function(kestrove_area_tests area)
  kestrove_test_program(${area} ${PROJECT_SOURCE_DIR}/tests/${area} ${ARGN})
endfunction()

# Tests of one view area: every *.cpp under tests/ui/<area>, one executable "ui_<area>_tests".
function(kestrove_ui_tests area)
  kestrove_test_program(ui_${area} ${PROJECT_SOURCE_DIR}/tests/ui/${area} ${ARGN})
  kestrove_quick_exit_frame(ui_${area}_tests)
endfunction()

# A test program that shows Qt Quick windows draws a last frame after its tests, so the
# scene graph frees the textures of the windows it closed.
function(kestrove_quick_exit_frame target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/QuickExitFrame.cpp)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/support/QuickExitFrame.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${target} PRIVATE Qt6::Quick Qt6::Test)
endfunction()

# A library of the program's own that it loads the first time it is wanted (see
# platform/ProgramLibrary.h), so that start-up maps none of the shared objects it pulls in:
# built as `target` into lib/kestrove/<name>.so and installed beside the program.
function(kestrove_program_library target name)
  add_library(${target} MODULE ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  kestrove_warnings(${target})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KESTROVE_LIBRARY_BUILD_DIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${KESTROVE_LIBRARY_INSTALL_DIR})
endfunction()
