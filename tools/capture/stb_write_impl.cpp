// stb_write_impl.cpp -- stb's PNG writer compiled into intro-capture where no stb library is linked
// (the wasm build).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
