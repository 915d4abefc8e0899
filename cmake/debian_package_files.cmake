# debian_copyright(LICENSE OUTPUT): writes the licence in Debian's
# machine-readable copyright format, the form a package's
# /usr/share/doc/NAME/copyright takes. The licence text is the one in
# LICENSE, without its title and copyright line, each line indented by one
# blank and each empty line written as " .".
function(debian_copyright license output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license})
  file(READ ${license} text)
  if(NOT text MATCHES "Copyright \\(c\\) ([^\n]*)\n\n(.*)$")
    message(FATAL_ERROR "${license} has no copyright line followed by the licence")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" body)
  string(REPLACE "\n\n" "\n.\n" body "${body}")
  string(REPLACE "\n" "\n " body "${body}")
  file(WRITE ${output}.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: BSD-3-Clause
 ${body}
")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

# debian_changelog(NEWS OUTPUT MAINTAINER): writes the news in the form of a
# Debian changelog, the form a package's changelog.gz takes. Each
# "## VERSION (YYYY-MM-DD)" section of NEWS becomes an entry signed by
# MAINTAINER on that day, its "- " items the entry's "  * " lines.
function(debian_changelog news output maintainer)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
  file(STRINGS ${news} lines)
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(changelog "")
  set(trailer "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9.]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)$")
      set(version ${CMAKE_MATCH_1})
      math(EXPR year "${CMAKE_MATCH_2}")
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      # The day of the week (Sakamoto's method), which the date line names.
      set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
      math(EXPR index "${month} - 1")
      list(GET offsets ${index} offset)
      set(y ${year})
      if(month LESS 3)
        math(EXPR y "${year} - 1")
      endif()
      math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
      list(GET days ${weekday} weekday_name)
      list(GET months ${index} month_name)
      if(day LESS 10)
        set(day "0${day}")
      endif()
      string(APPEND changelog "${trailer}${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n\n")
    elseif(trailer AND line MATCHES "^- (.*)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(trailer AND line MATCHES "^  (.*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(NOT trailer)
    message(FATAL_ERROR "${news} has no \"## VERSION (YYYY-MM-DD)\" section")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  file(WRITE ${output}.new "${changelog}${trailer}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
