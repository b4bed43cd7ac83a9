# The kit tool's libraries for the wasm build (the kit maker): zlib, minizip and zopfli compiled from
# the Debian sources of the versions the native build links (scripts/lib/debian_sources.sh fetches
# them; scripts/build-web.sh names the folders here), with the options Debian builds them with, so
# that the same input gives the same bytes; and stb_image from the system's header, as the native
# build has it from Debian's stb library.
set(INTRO_ZLIB_SOURCE "" CACHE PATH "Folder of zlib's Debian source, for the wasm build")
set(INTRO_MINIZIP_SOURCE "" CACHE PATH "Folder of minizip's Debian source, for the wasm build")
set(INTRO_ZOPFLI_SOURCE "" CACHE PATH "Folder of zopfli's Debian source, for the wasm build")
foreach(source INTRO_ZLIB_SOURCE:zlib.h INTRO_MINIZIP_SOURCE:zip.c INTRO_ZOPFLI_SOURCE:src/zopfli/zopfli.h)
  string(REPLACE ":" ";" source "${source}")
  list(GET source 0 variable)
  list(GET source 1 file)
  if(NOT EXISTS "${${variable}}/${file}")
    message(FATAL_ERROR "The kit maker needs ${variable}, a folder with ${file} (scripts/build-web.sh fetches "
                        "the sources and names them)")
  endif()
endforeach()

# zlib as Debian builds it for amd64 (with UNALIGNED_OK: wasm loads unaligned words as x86 does).
set(zlib_files adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
list(TRANSFORM zlib_files PREPEND "${INTRO_ZLIB_SOURCE}/")
list(TRANSFORM zlib_files APPEND ".c")
add_library(kit_zlib STATIC ${zlib_files})
target_include_directories(kit_zlib SYSTEM PUBLIC "${INTRO_ZLIB_SOURCE}")
target_compile_definitions(kit_zlib PRIVATE UNALIGNED_OK _REENTRANT HAVE_UNISTD_H HAVE_STDARG_H)

# minizip's writer, read through stdio (the module's in-memory file system).
add_library(kit_minizip STATIC "${INTRO_MINIZIP_SOURCE}/zip.c" "${INTRO_MINIZIP_SOURCE}/ioapi.c")
target_include_directories(kit_minizip SYSTEM PUBLIC "${INTRO_MINIZIP_SOURCE}")
target_compile_definitions(kit_minizip PRIVATE IOAPI_NO_64)
target_link_libraries(kit_minizip PUBLIC kit_zlib)

set(zopfli_files blocksplitter cache deflate gzip_container hash katajainen lz77 squeeze tree util zlib_container
                 zopfli_lib)
list(TRANSFORM zopfli_files PREPEND "${INTRO_ZOPFLI_SOURCE}/src/zopfli/")
list(TRANSFORM zopfli_files APPEND ".c")
add_library(kit_zopfli STATIC ${zopfli_files})
target_include_directories(kit_zopfli SYSTEM PUBLIC "${INTRO_ZOPFLI_SOURCE}/src")

# stb_image: Debian's header copied beside the build (emcc reads no system headers), its decoders
# compiled in.
find_path(STB_IMAGE_DIR stb/stb_image.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
configure_file(${STB_IMAGE_DIR}/stb/stb_image.h ${CMAKE_CURRENT_BINARY_DIR}/stb_include/stb/stb_image.h COPYONLY)
add_library(kit_stb_image STATIC ${CMAKE_CURRENT_SOURCE_DIR}/stb_image_impl.cpp)
target_include_directories(kit_stb_image SYSTEM PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/stb_include)

set_target_properties(kit_zlib kit_minizip kit_zopfli kit_stb_image PROPERTIES COMPILE_OPTIONS -w)
add_library(kit_libraries INTERFACE)
target_link_libraries(kit_libraries INTERFACE kit_minizip kit_zlib kit_zopfli kit_stb_image)
