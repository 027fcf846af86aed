# The data code, shared/ and KestaInit do not link the widget or GUI
# libraries:
# - LINKS_FILE: one line per target, "target: what it links, directly or
#   through other targets", separated by blanks (written when the build is
#   configured);
# - BINARIES: programs whose dynamic section must not name a widget or GUI
#   library (read with READELF).
set(forbidden "^(Qt6?::(Widgets|Gui|PrintSupport|OpenGL|OpenGLWidgets)|kesta_(ui|controls|listwindow|preferences|startup))$")
set(bad "")

file(STRINGS "${LINKS_FILE}" rows)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^([^:]*):.*$" "\\1" target "${row}")
  string(REGEX REPLACE "^[^:]*:(.*)$" "\\1" links "${row}")
  separate_arguments(links UNIX_COMMAND "${links}")
  foreach(l IN LISTS links)
    if(l MATCHES "${forbidden}")
      string(APPEND bad "  ${target} links ${l}\n")
    endif()
  endforeach()
endforeach()

foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND "${READELF}" -d "${binary}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the dynamic section of ${binary}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[lib[^]]*\\]" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "no shared library found in the dynamic section of ${binary}")
  endif()
  foreach(n IN LISTS needed)
    if(n MATCHES "libQt6(Widgets|Gui|PrintSupport|OpenGL)")
      string(APPEND bad "  ${binary} needs ${n}\n")
    endif()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "Window-free code links widget or GUI libraries:\n${bad}")
endif()
list(JOIN rows "\n" rows)
message(STATUS "links: no widget or GUI library in\n${rows}\nnor in ${BINARIES}")
