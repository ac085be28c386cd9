// Fuzz target: for any bytes, the declaration has the formula's length, every line has an
// allowed shape, and decoding it gives the bytes back.
#include "declaration_format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const byte_vector input(data, data + size);
    const std::string text = declaration_of(input);
    const decoded_declaration decoded = decode_declaration(text);
    if (text.size() != declaration_length(size) || !decoded.error.empty() || decoded.bytes != input) {
        std::fprintf(stderr, "%zu bytes: length %zu, %s\n", size, text.size(), decoded.error.c_str());
        std::abort();
    }
    return 0;
}
