# Precompiled headers: Qt's and QScintilla's headers are most of what each of our files costs to
# compile, so every layer compiles them once. Each target makes its own (their flags differ).
#
# ccache caches these builds only with `sloppiness=pch_defines,time_macros` and GCC's
# -fpch-preprocess; without them every file that uses a precompiled header is a miss. The
# launcher is wrapped so that a build through ccache gets that setting whatever the user's own
# ccache configuration says.
option(KV_PCH "Precompile the Qt and QScintilla headers of each layer" ON)
if(KV_FUZZ)
  set(KV_PCH OFF)
endif()

set(KV_PCH_CORE <algorithm> <functional> <memory> <string> <string_view> <vector>
  <QByteArray> <QDateTime> <QHash> <QList> <QObject> <QString> <QStringList> <QStringView> <QVector>)
set(KV_PCH_WIDGETS ${KV_PCH_CORE}
  <QAbstractItemModel> <QAction> <QApplication> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit>
  <QMenu> <QPainter> <QPushButton> <QTreeView> <QVBoxLayout> <QWidget> <Qsci/qsciscintilla.h>)

if(KV_PCH)
  foreach(_lang CXX C)
    if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "ccache")
      list(GET CMAKE_${_lang}_COMPILER_LAUNCHER 0 _kv_first)
      if(NOT _kv_first STREQUAL CMAKE_COMMAND)
        set(CMAKE_${_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
            "CCACHE_SLOPPINESS=pch_defines,time_macros"
            ${CMAKE_${_lang}_COMPILER_LAUNCHER})
      endif()
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

# kv_precompile(<target> CORE|WIDGETS|<header>...)
function(kv_precompile target)
  if(NOT KV_PCH)
    return()
  endif()
  if(ARGV1 STREQUAL "CORE")
    set(_headers ${KV_PCH_CORE})
  elseif(ARGV1 STREQUAL "WIDGETS")
    set(_headers ${KV_PCH_WIDGETS})
  else()
    set(_headers ${ARGN})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
