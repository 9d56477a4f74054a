# libpng for the Windows builds of vkt, from Debian's source package of the libpng the Linux
# build links (scripts/libpng-source unpacks it), over the static zlib of Debian's
# libz-mingw-w64-dev. Same libpng and zlib versions, same settings: vkt.exe writes the PNG
# bytes the Linux vkt writes. Provides PNG::PNG as find_package(PNG) does.
set(VUROVI_LIBPNG_SOURCE ${PROJECT_SOURCE_DIR}/build/sources/libpng
    CACHE PATH "Unpacked libpng source for the Windows builds")
if(NOT EXISTS ${VUROVI_LIBPNG_SOURCE}/png.h)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/libpng-source ${VUROVI_LIBPNG_SOURCE}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "no libpng source in ${VUROVI_LIBPNG_SOURCE} (scripts/libpng-source)")
    endif()
endif()

find_path(VUROVI_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(VUROVI_MINGW_ZLIB NAMES libz.a REQUIRED)  # static: vkt.exe stands alone

# The configuration header as released; no processor-specific code (it only speeds reading).
configure_file(${VUROVI_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
               ${CMAKE_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
set(libpng_sources png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c
                   pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
list(TRANSFORM libpng_sources PREPEND ${VUROVI_LIBPNG_SOURCE}/)
add_library(vurovi_libpng STATIC ${libpng_sources})
target_include_directories(vurovi_libpng SYSTEM PUBLIC ${VUROVI_LIBPNG_SOURCE}
                                                       ${CMAKE_BINARY_DIR}/libpng
                                                       ${VUROVI_MINGW_ZLIB_INCLUDE})
target_compile_definitions(vurovi_libpng PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0
                                                 PNG_MIPS_MSA_OPT=0 PNG_POWERPC_VSX_OPT=0)
target_compile_options(vurovi_libpng PRIVATE -w)  # its code is not ours to keep warning-free
target_link_libraries(vurovi_libpng PUBLIC ${VUROVI_MINGW_ZLIB})
add_library(PNG::PNG ALIAS vurovi_libpng)
