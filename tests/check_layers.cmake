# The layering rules that the sources can show:
# - the engine, data-access, operating-system and message layers, shared/ and
#   client/data include no widget or GUI header (Qt Widgets, Qt Gui, Qt Print
#   Support) and no header of platform/ui or of the client's windows;
# - client/controls includes no header of client/listwindow (the windows
#   build on the controls, never the other way round).
# QT_HEADER_DIRS: the header folders of the Qt modules that draw (QtWidgets,
# QtGui, ...); every header named there counts as a widget header.
# ONLY_FILE: check this one file as if it were in DIR (the test of this check).

set(windowFree platform/engine platform/db platform/os platform/msg platform/mail shared client/data)

# The names of the widget and GUI headers: "QTreeWidget", "qtreewidget.h",
# and the module headers themselves ("QtWidgets", "QtGui").
set(widgetHeaders "")
foreach(dir IN LISTS QT_HEADER_DIRS)
  get_filename_component(module "${dir}" NAME)
  list(APPEND widgetHeaders "${module}")
  file(GLOB names RELATIVE "${dir}" "${dir}/*")
  list(APPEND widgetHeaders ${names})
endforeach()
if(NOT widgetHeaders)
  message(FATAL_ERROR "layering: QT_HEADER_DIRS names no header folder")
endif()
list(REMOVE_DUPLICATES widgetHeaders)

# Appends to `bad` the lines of `file` that break the rules of `layer`.
function(check_file file layer)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    set(why "")
    if(layer STREQUAL "window-free")
      string(REGEX REPLACE "^.*/" "" name "${header}")
      if(header MATCHES "^(platform/ui|client/(controls|listwindow|preferences|detail|rules|mail|reports|history))/")
        set(why "a window layer's header")
      elseif(NOT header MATCHES "/" OR header MATCHES "^Qt[A-Za-z]+/")
        list(FIND widgetHeaders "${name}" found)
        if(found GREATER -1)
          set(why "a widget or GUI header")
        endif()
      endif()
    elseif(layer STREQUAL "controls")
      if(header MATCHES "^client/listwindow/")
        set(why "a header of the list window")
      endif()
    endif()
    if(why)
      string(APPEND bad "  ${file}: ${header} (${why})\n")
    endif()
  endforeach()
  set(bad "${bad}" PARENT_SCOPE)
endfunction()

set(bad "")
if(ONLY_FILE)
  set(layer window-free)
  if(DIR STREQUAL "client/controls")
    set(layer controls)
  endif()
  check_file("${ONLY_FILE}" ${layer})
else()
  foreach(dir IN LISTS windowFree)
    file(GLOB_RECURSE files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.cpp")
    foreach(f IN LISTS files)
      check_file("${f}" window-free)
    endforeach()
  endforeach()
  file(GLOB_RECURSE files "${ROOT}/client/controls/*.h" "${ROOT}/client/controls/*.cpp")
  foreach(f IN LISTS files)
    check_file("${f}" controls)
  endforeach()
endif()
if(bad)
  message(FATAL_ERROR "Headers that break the layering:\n${bad}")
endif()
message(STATUS "layering: no widget header in ${windowFree}; no list window header in client/controls")
