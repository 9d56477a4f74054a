# The Debian package (cpack -G DEB in a native build configured with the prefix /usr; see
# scripts/release): whatever `cmake --install` installs, plus the files Debian asks of every
# package (a copyright file and a changelog in its own format), with its dependencies
# computed by dpkg-shlibdeps. Built with SOURCE_DATE_EPOCH set, CPack gives every member that
# time, so the same commit packs to the same bytes.
include(GNUInstallDirs)

set(VUROVI_PACKAGE_MAINTAINER "The vurovi authors <vurovi@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

# /usr/share/doc/vurovi/copyright in Debian's machine-readable form, the licence text from
# LICENSE (blank lines become " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vurovi

Files: *
Copyright: ${VUROVI_COPYRIGHT_YEAR} The vurovi authors
License: Expat

License: Expat
 ${licence}
")

# /usr/share/doc/vurovi/changelog.gz: this version's entry of CHANGELOG.md in Debian's
# changelog format, dated by SOURCE_DATE_EPOCH when it is set.
# Semicolons stand in for list separators in CMake: kept aside as @SC@ until written.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_text)
string(REPLACE ";" "@SC@" changelog_text "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")
set(in_version FALSE)
set(items "")
set(item "")
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^## ")
        set(in_version FALSE)
        if(line STREQUAL "## ${PROJECT_VERSION}")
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
    message(WARNING "CHANGELOG.md has no entry for ${PROJECT_VERSION}")
    set(items "Version ${PROJECT_VERSION}.")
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
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog
"vurovi (${PROJECT_VERSION}) unstable; urgency=medium

${entry}
 -- ${VUROVI_PACKAGE_MAINTAINER}  ${changelog_date}
")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -n -9 -c ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
    COMMENT "Compressing the Debian changelog")
add_custom_target(vurovi_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Refresh the linker's cache of shared libraries, the gdk-pixbuf loader cache and the MIME
# database when the package comes and goes: those packages watch these folders (file
# triggers), and naming them here also covers an installation that puts nothing new there.
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers
"activate-noawait ldconfig
activate-noawait ${CMAKE_INSTALL_FULL_LIBDIR}/gdk-pixbuf-2.0/2.10.0/loaders
activate-noawait ${CMAKE_INSTALL_FULL_DATADIR}/mime/packages
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vurovi)
set(CPACK_PACKAGE_VENDOR "The vurovi authors")
set(CPACK_PACKAGE_CONTACT "${VUROVI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools, library and viewer support for Vesk Title(4bit) images")
set(CPACK_PACKAGE_DESCRIPTION
    "Title images (*.vkt, *.tft) are pictures of up to 16 colours stored as
bit-planes with a comment text and a row compression. This package opens
them on Linux: the vkt command (information, conversion to PNG and BMP,
encoding from PNG), the libvurovi shared library with its header,
pkg-config file and CMake package, and whatever viewer integration was
built (image loaders, the MIME type, a thumbnailer).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VUROVI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_pre_build.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
