# Runs in CPack between installing into the staging folder and packing it (CPACK_PRE_BUILD_SCRIPTS):
# Debian ships manual pages compressed, with gzip -n so that no name or time is kept.
file(GLOB_RECURSE manual_pages LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*")
foreach(page IN LISTS manual_pages)
    if(NOT page MATCHES "\\.gz$")
        execute_process(COMMAND gzip -n -9 -f "${page}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot compress ${page}")
        endif()
    endif()
endforeach()
