# Cross-builds the program for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
set(INTRO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
