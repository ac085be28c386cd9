// Fuzz target: for any text, the reader never crashes, and whatever it accepts is a
// declaration of bytes that the converter's writer writes and the reader reads back the same.
#include "declaration_format.h"
#include "declaration_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool read_back(const std::uint8_t* text, std::size_t size, byte_vector& bytes)
{
    std::size_t given = 0;
    reading_error error;
    const reading_result result = read_string_declaration(
        [&](unsigned char* chunk, std::size_t room) {
            const std::size_t count = std::min(room, size - given);
            if (count > 0)
                std::memcpy(chunk, text + given, count);
            given += count;
            return static_cast<std::int64_t>(count);
        },
        "",
        [&bytes](const unsigned char* decoded, std::size_t count) {
            bytes.insert(bytes.end(), decoded, decoded + count);
            return true;
        },
        error);
    if (result == reading_result::malformed && (error.line == 0 || error.column == 0)) {
        std::fprintf(stderr, "refused without a place\n");
        std::abort();
    }
    return result == reading_result::decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    byte_vector bytes;
    if (!read_back(data, size, bytes))
        return 0;
    const std::string again = declaration_of(bytes);
    byte_vector bytes_again;
    if (!read_back(reinterpret_cast<const std::uint8_t*>(again.data()), again.size(), bytes_again) ||
        bytes_again != bytes) {
        std::fprintf(stderr, "%zu bytes read do not come back through the writer\n", bytes.size());
        std::abort();
    }
    return 0;
}
