# SPDX-License-Identifier: GPL-3.0-or-later
# Writes CHANGELOG.md as a Debian changelog, which is what Debian's tools read from a package's
# /usr/share/doc/<package>/changelog.gz. Each "## VERSION (YYYY-MM-DD)" heading becomes an entry;
# its "- " items become "  * " items, their wrapped lines indented to match (keep them within 76
# columns: Debian's lines end before 80).
# Usage: cmake -DIN=CHANGELOG.md -DOUT=changelog -DPACKAGE=tolvex -DMAINTAINER="Name <address>"
#        -P debian_changelog.cmake
file(STRINGS "${IN}" lines)

# Debian wants RFC 5322 dates, which name the weekday; CMake cannot parse a date, so Zeller's
# congruence gives it.
function(rfc5322_date iso out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${iso}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  set(zy ${y})
  set(zm ${m})
  if(m LESS 3)
    math(EXPR zm "${m} + 12")
    math(EXPR zy "${y} - 1")
  endif()
  math(EXPR h "(${d} + (13 * (${zm} + 1)) / 5 + ${zy} + ${zy} / 4 - ${zy} / 100 + ${zy} / 400) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  list(GET weekdays ${h} weekday)
  math(EXPR mi "${m} - 1")
  set(months
      Jan
      Feb
      Mar
      Apr
      May
      Jun
      Jul
      Aug
      Sep
      Oct
      Nov
      Dec)
  list(GET months ${mi} month)
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(trailer "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)")
    set(version ${CMAKE_MATCH_1})
    rfc5322_date(${CMAKE_MATCH_2} date)
    string(APPEND text "${trailer}${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
  elseif(trailer STREQUAL "")
    # Text before the first release heading is about the file, not a release.
  elseif(line MATCHES "^- (.*)")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(trailer STREQUAL "")
  message(FATAL_ERROR "${IN} has no release heading such as \"## 1.0.0 (2026-01-31)\"")
endif()
string(APPEND text "${trailer}")
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE "${OUT}" "${text}")
