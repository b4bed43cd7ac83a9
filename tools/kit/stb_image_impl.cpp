// stb_image_impl.cpp -- stb_image's decoders compiled into the kit tool where no stb library is linked
// (the wasm build), with the library's defaults, as Debian's stb library has them; the module has one
// thread, so its failure reason is a plain variable.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_THREAD_LOCALS
#include <stb/stb_image.h>
