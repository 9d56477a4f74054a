# Writes debian/changelog for a release (scripts/release): this version's entry of
# CHANGELOG.md in Debian's changelog format, signed by the maintainer given, dated by
# SOURCE_DATE_EPOCH when it is set.
# Usage: cmake -DCHANGELOG=CHANGELOG.md -DVERSION=x.y.z -DMAINTAINER="Name <address>"
#              -DOUTPUT=debian/changelog -P cmake/debian_changelog.cmake
foreach(variable CHANGELOG VERSION MAINTAINER OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "debian_changelog.cmake needs -D${variable}=...")
    endif()
endforeach()

file(READ ${CHANGELOG} changelog_text)
string(REPLACE ";" "@SC@" changelog_text "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")
set(in_version FALSE)
set(items "")
set(item "")
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^## ")
        set(in_version FALSE)
        if(line STREQUAL "## ${VERSION}")
            set(in_version TRUE)
        endif()
    elseif(in_version AND line MATCHES "^- (.*)")
        if(item)
            list(APPEND items "${item}")
        endif()
        set(item "${CMAKE_MATCH_1}")
    elseif(in_version AND line MATCHES "^  +(.*)")
        string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
endforeach()
if(item)
    list(APPEND items "${item}")
endif()
if(NOT items)
    message(FATAL_ERROR "CHANGELOG.md has no entry for ${VERSION}")
    set(items "Version ${VERSION}.")
endif()
set(entry "")
foreach(item IN LISTS items)
    # Wrapped to 78 columns: "  * " before the first line, four spaces before the others.
    string(REPLACE "**" "" item "${item}")
    string(REPLACE " " ";" words "${item}")
    set(line "  *")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(length GREATER 78)
            string(APPEND entry "${line}\n")
            set(line "   ")
        endif()
        string(APPEND line " ${word}")
    endforeach()
    string(APPEND entry "${line}\n")
endforeach()
string(REPLACE "@SC@" ";" entry "${entry}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${OUTPUT}
"vurovi (${VERSION}) unstable; urgency=medium

${entry}
 -- ${MAINTAINER}  ${changelog_date}
")
