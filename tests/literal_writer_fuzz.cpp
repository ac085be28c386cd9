// Fuzz target: for any bytes, the declaration has the formula's length, every line has an
// allowed shape, and decoding it gives the bytes back.
#include "declaration_decoder.h"
#include "literal_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    const bool written = write_string_declaration(
        [&text](const char* block, std::size_t block_size) {
            text.append(block, block_size);
            return true;
        },
        data, size);
    const decoded_declaration decoded = decode_declaration(text);
    const bool round_trips = decoded.error.empty() && decoded.bytes == byte_vector(data, data + size);
    if (!written || text.size() != declaration_length(size) || !round_trips) {
        std::fprintf(stderr, "%zu bytes: written %d, length %zu, %s\n", size, written, text.size(),
                     decoded.error.c_str());
        std::abort();
    }
    return 0;
}
