// The one compilation of stb_image for the image decoding (src/core/image_decode.cpp).
#include <cstdlib>

// stb_image reads parts of its decoder state that a broken file never set: a JPEG scan may name
// a Huffman table no DHT segment defined, and its lookups then index with whatever the heap held
// before, past the tables. Zeroed allocations make such a table empty (every code reads as
// symbol 0), so those reads stay inside the decoder and give the same result every time.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
