# Helpers that make one static library per source folder and one test
# executable per library.  Sources are collected from the folder itself,
# so adding a class means adding its header and source, nothing more.

# ks_split_moc(<target> <sources...>)
# AUTOMOC compiles the meta-object code of all of a library's QObject
# classes into one object file, so a program that uses one class of the
# archive takes in every class, and every shared library those classes
# call. Here each header that declares a QObject class, a gadget or a
# meta-object namespace gets a moc source and an object of its own, so a
# program takes only the classes it uses. A header that gains its first
# Q_OBJECT after configuring is still handled by AUTOMOC.
function(ks_split_moc target)
  set(headers)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      file(STRINGS ${file} meta_lines REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
      if(meta_lines)
        list(APPEND headers ${file})
      endif()
    endif()
  endforeach()
  if(headers)
    # AUTOMOC's files live in a folder of their own name, so that a build
    # folder made before the split gets a fresh one-object moc file.
    set_target_properties(${target} PROPERTIES AUTOGEN_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/${target}_automoc)
    set_source_files_properties(${headers} PROPERTIES SKIP_AUTOMOC ON)
    qt5_wrap_cpp(moc_sources ${headers} TARGET ${target})
    target_sources(${target} PRIVATE ${moc_sources})
  endif()
endfunction()

# Precompiled headers (SORVANE_PCH). The standard and Qt headers that most
# sources include are parsed once per target rather than once per source;
# the set grows with the Qt modules a library links, and the test programs
# add GoogleTest and, when they link it, Qt Test. Sources still include what
# they use themselves: a build with SORVANE_PCH=OFF shows that they do.
set(SORVANE_PCH_CORE <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <limits>
    <memory> <mutex> <thread> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QObject> <QSettings> <QString> <QStringList> <QVector>)
set(SORVANE_PCH_GUI <QColor> <QImage>)
set(SORVANE_PCH_WIDGETS <QAction> <QApplication> <QBoxLayout> <QCheckBox> <QLabel> <QLineEdit>
    <QMouseEvent> <QPainter> <QPushButton> <QWidget>)
set(SORVANE_PCH_TEST <gtest/gtest.h> <QTemporaryDir>)
set(SORVANE_PCH_QTEST <QSignalSpy> <QTest>)

# ks_precompile(<target> <headers...>)
# Gives the target its precompiled headers.
function(ks_precompile target)
  if(SORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# ks_library(<name> FOLDER <dir under src> [DEPS <targets...>] [PIXELS])
# Creates the static library ks_<name> from the .cpp files of the folder.
# PIXELS marks a library whose loops run over every pixel of a render:
# it takes SORVANE_PIXEL_FLAGS after the build type's flags.
# Files ending in _avx2.cpp are compiled with -mavx2 -mfma; the code picks
# them at run time from the processor flags.
# A folder without sources yet makes no library; libraries above it skip
# it in their dependencies.
function(ks_library name)
  cmake_parse_arguments(KS "PIXELS" "FOLDER" "DEPS;SUBDIRS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${KS_FOLDER})
  # A library may keep its files in subfolders by job (SUBDIRS); they are
  # one library all the same.
  set(patterns ${dir}/*.cpp ${dir}/*.h)
  set(avx2_patterns ${dir}/*_avx2.cpp)
  foreach(sub IN LISTS KS_SUBDIRS)
    list(APPEND patterns ${dir}/${sub}/*.cpp ${dir}/${sub}/*.h)
    list(APPEND avx2_patterns ${dir}/${sub}/*_avx2.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  set(deps)
  foreach(dep IN LISTS KS_DEPS)
    if(TARGET ${dep} OR NOT dep MATCHES "^ks_")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  add_library(ks_${name} STATIC ${sources})
  target_include_directories(ks_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(ks_${name} PRIVATE ${SORVANE_WARNINGS})
  if(KS_PIXELS)
    target_compile_options(ks_${name} PRIVATE ${SORVANE_PIXEL_FLAGS})
  endif()
  # In a fuzz build the libraries carry libFuzzer's coverage
  # instrumentation too, so that it sees inside the parsers and not only
  # the entry files; the fuzz targets link the runtime.
  if(SORVANE_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(ks_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set_target_properties(ks_${name} PROPERTIES AUTOMOC ON)
  ks_split_moc(ks_${name} ${sources})
  target_link_libraries(ks_${name} PUBLIC ${deps})
  file(GLOB avx2_sources CONFIGURE_DEPENDS ${avx2_patterns})
  if(avx2_sources)
    # The precompiled headers are built for the baseline processor, and
    # a header precompiled for other machine flags cannot be used.
    set_source_files_properties(${avx2_sources} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma"
                                SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set(pch ${SORVANE_PCH_CORE})
  if("ks_core" IN_LIST deps OR "Qt5::Gui" IN_LIST deps)
    list(APPEND pch ${SORVANE_PCH_GUI})
  endif()
  if("ks_widgets" IN_LIST deps OR "Qt5::Widgets" IN_LIST deps)
    list(APPEND pch ${SORVANE_PCH_WIDGETS})
  endif()
  set_target_properties(ks_${name} PROPERTIES SORVANE_PCH_HEADERS "${pch}")
  ks_precompile(ks_${name} ${pch})
  set_property(GLOBAL APPEND PROPERTY SORVANE_LIBRARIES ${KS_FOLDER})
endfunction()

# ks_tests(<library name> FOLDER <dir under tests> [DEPS <targets...>])
# Builds tests/<dir>/*.cpp into test_<name>, linked with ks_<name>.
# The real sample files; a build elsewhere than beside them names them.
# The tests take it as their default only: the environment variable
# SORVANE_SAMPLES, read when they run, names another folder.
set(SORVANE_SAMPLES_DIR "${PROJECT_SOURCE_DIR}/../shared/samples" CACHE PATH "Folder of the real sample files")

function(ks_tests name)
  cmake_parse_arguments(KS "" "FOLDER" "DEPS" ${ARGN})
  if(SORVANE_TEST_ONLY AND NOT KS_FOLDER IN_LIST SORVANE_TEST_ONLY)
    return()
  endif()
  if(NOT TARGET ks_${name})
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/tests/${KS_FOLDER})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(SORVANE_SANITIZE STREQUAL "thread")
    target_sources(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ThreadSuppressions.cpp)
  endif()
  target_compile_options(test_${name} PRIVATE ${SORVANE_WARNINGS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(test_${name} PRIVATE ks_${name} ${KS_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    SORVANE_SAMPLES_DEFAULT="${SORVANE_SAMPLES_DIR}")
  get_target_property(pch ks_${name} SORVANE_PCH_HEADERS)
  list(APPEND pch ${SORVANE_PCH_TEST})
  if("Qt5::Test" IN_LIST KS_DEPS)
    list(APPEND pch ${SORVANE_PCH_QTEST})
  endif()
  ks_precompile(test_${name} ${pch})
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
