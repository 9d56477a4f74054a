# GoogleTest for cross builds: Debian's libgtest-dev ships the sources in /usr/src/googletest,
# which are built here with the cross compiler. GoogleTest itself provides GTest::gtest and
# GTest::gtest_main.
set(VUROVI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VUROVI_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its code is not ours to keep warning-free.
foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -w)
endforeach()
