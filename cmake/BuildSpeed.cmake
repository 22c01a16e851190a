# Build speed: unity builds and precompiled headers shared between targets.
# docs/architecture.md ("Building fast") says what a new file or target needs.

# Unity build: each target's sources are compiled in batches, one compiler run per batch, so
# the headers are read and the templates instantiated once per batch. Every name a source
# keeps to itself (anonymous namespace, static) must be unique within its target:
# -DKESTREL_UNITY_BATCH_SIZE=0 puts each target in one batch and so shows every clash.
option(KESTREL_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(KESTREL_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch (0: a whole target in one)")
if(KESTREL_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESTREL_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A unity source includes the .cpp files, so GCC takes a test fixture in an anonymous
        # namespace for one defined in a header; in a unity build that warning says nothing.
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
endif()

# The linker: gold (part of binutils) links the programs in less than half the time of the
# default ld; a build with many test programs relinks them all after a change below them.
set(KESTREL_LINKER gold CACHE STRING "Linker the compiler uses (-fuse-ld=; empty: its default)")
if(KESTREL_LINKER AND NOT KESTREL_FUZZ)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=${KESTREL_LINKER} KESTREL_LINKER_WORKS_${KESTREL_LINKER})
    if(KESTREL_LINKER_WORKS_${KESTREL_LINKER})
        add_link_options(-fuse-ld=${KESTREL_LINKER})
    endif()
endif()

# Precompiled headers: a few header sets, each compiled once by a target of its own
# (kestrel_pch_<set>) and reused by every target that names the set. GCC takes a reused
# header only when the flags that shape it match, so a mismatch is an error rather than a
# silent slow build. Clang refuses a header reused under other macro definitions, so the
# clang builds (./dev fuzz) go without.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_kestrel_pch_default ON)
else()
    set(_kestrel_pch_default OFF)
endif()
option(KESTREL_PRECOMPILED_HEADERS "Precompile the Qt, standard library and GoogleTest headers" ${_kestrel_pch_default})

set(KESTREL_PCH_CORE
    <algorithm> <array> <bit> <chrono> <cmath> <cstdint> <cstdio> <cstring> <deque> <functional> <map>
    <memory> <optional> <set> <string> <vector>
    <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList> <QLocale> <QObject>
    <QString> <QStringList> <QTemporaryDir> <QTextStream> <QThread> <QtGlobal>)
set(KESTREL_PCH_WIDGETS ${KESTREL_PCH_CORE}
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout> <QLabel>
    <QLineEdit> <QPlainTextEdit> <QPushButton> <QSpinBox> <QTabWidget> <QTimer> <QVBoxLayout> <QWidget>)

if(KESTREL_PRECOMPILED_HEADERS)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=invalid-pch>)
    endif()
    set(_kestrel_pch_source ${CMAKE_BINARY_DIR}/pch/kestrel_pch.cpp)
    file(CONFIGURE OUTPUT ${_kestrel_pch_source} CONTENT "// The precompiled header sets' own object.\n")
    # core: logic libraries and their programs; widgets: the user interface;
    # test, uitest: the same with GoogleTest, for the test programs.
    foreach(set core widgets test uitest)
        add_library(kestrel_pch_${set} OBJECT ${_kestrel_pch_source})
    endforeach()
    target_link_libraries(kestrel_pch_core PRIVATE Qt6::Core)
    target_link_libraries(kestrel_pch_widgets PRIVATE Qt6::Widgets)
    target_link_libraries(kestrel_pch_test PRIVATE Qt6::Core GTest::gtest)
    target_link_libraries(kestrel_pch_uitest PRIVATE Qt6::Widgets GTest::gtest)
    target_precompile_headers(kestrel_pch_core PRIVATE ${KESTREL_PCH_CORE})
    target_precompile_headers(kestrel_pch_widgets PRIVATE ${KESTREL_PCH_WIDGETS})
    target_precompile_headers(kestrel_pch_test PRIVATE ${KESTREL_PCH_CORE} <gtest/gtest.h>)
    target_precompile_headers(kestrel_pch_uitest PRIVATE ${KESTREL_PCH_WIDGETS} <gtest/gtest.h>)
endif()

# kestrel_precompile_headers(<target> core|widgets|test|uitest): the target reuses that set.
# test and uitest need GoogleTest linked, widgets and uitest Qt Widgets.
function(kestrel_precompile_headers target set)
    if(KESTREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} REUSE_FROM kestrel_pch_${set})
        # Most targets give moc nothing to do: their empty moc source is compiled in no time
        # without loading the precompiled header, and even a full one loses little.
        get_target_property(_binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
