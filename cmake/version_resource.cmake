# A Windows version resource for a module or program: file and product version from
# project(VERSION), a description, the original file name and the copyright, compiled by
# windres (the RC compiler of the MinGW toolchain files).

# vurovi_add_version_resource(TARGET FILE_NAME DESCRIPTION)
function(vurovi_add_version_resource target file_name description)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VUROVI_RC_FILE_TYPE 1)
    else()
        set(VUROVI_RC_FILE_TYPE 2)
    endif()
    set(VUROVI_RC_FILE_NAME ${file_name})
    set(VUROVI_RC_DESCRIPTION ${description})
    get_filename_component(VUROVI_RC_INTERNAL_NAME ${file_name} NAME_WE)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
