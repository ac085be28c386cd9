// Fuzz target: for any bytes, cut into chunks of any whole number of lines, the declaration
// has the formula's length, every line has an allowed shape, decoding it gives the bytes
// back, and it is the text the whole pipeline writes. The first byte chooses the chunks.
#include "declaration_format.h"
#include "literal_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = bytes_per_line * (1 + data[0] % 8);
    const byte_vector input(data + 1, data + size);
    std::vector<char> text(most_text_for(input.size()) + 64);
    char* out = format_declaration_start(text.data());
    std::size_t at = 0;
    do {
        const std::size_t count = std::min(chunk, input.size() - at);
        out = format_lines(out, input.data() + at, count, at + count == input.size());
        at += count;
    } while (at < input.size());
    const std::string written(text.data(), out);
    const decoded_declaration decoded = decode_declaration(written);
    if (written.size() != declaration_length(input.size()) || !decoded.error.empty() || decoded.bytes != input ||
        (data[0] == 0 && written != declaration_of(input))) {
        std::fprintf(stderr, "%zu bytes in chunks of %zu: length %zu, %s\n", input.size(), chunk, written.size(),
                     decoded.error.c_str());
        std::abort();
    }
    return 0;
}
