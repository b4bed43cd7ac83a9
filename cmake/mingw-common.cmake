# What both mingw-w64 toolchains share: one static, stripped, size-optimised intro.exe that needs
# no DLL beyond Windows' own. INTRO_MINGW_TRIPLE names the target (i686- or x86_64-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${INTRO_MINGW_TRIPLE})

# The win32 thread model needs no winpthread; the plain names are the fallback.
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(tool gcc)
  else()
    set(tool g++)
  endif()
  find_program(INTRO_MINGW_${lang} NAMES ${INTRO_MINGW_TRIPLE}-${tool}-win32 ${INTRO_MINGW_TRIPLE}-${tool} REQUIRED)
  set(CMAKE_${lang}_COMPILER ${INTRO_MINGW_${lang}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${INTRO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${INTRO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Set before the compiler's defaults are read, so they do not append -O3. -Oz: size before speed
# (the same pixels and samples, as at every level). -fno-math-errno: sqrt is the SSE2 instruction
# alone, without the call that would only set errno for a negative argument (the same values).
# Forced, so that a build folder configured before with other flags gets these (the program's size
# is held to a cap).
set(CMAKE_C_FLAGS_RELEASE "-Oz -fno-math-errno -DNDEBUG" CACHE STRING "Flags of the release build" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -fno-math-errno -DNDEBUG" CACHE STRING "Flags of the release build" FORCE)
# No -fdata-sections: on PE it moves zero-filled tables out of .bss into file-backed .data.
# The program throws nothing, so it needs no unwind tables.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fno-asynchronous-unwind-tables")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fno-asynchronous-unwind-tables -fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections")
# Link-time optimisation: the whole program optimised for size as one unit.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
