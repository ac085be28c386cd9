// Fuzz target: for any text, the reader never crashes, refuses only with a place, and reads
// exactly what a reference reader written apart from it reads: the same texts accepted, the
// same bytes from them. Whatever it accepts also comes back the same through the writer.
#include "declaration_format.h"
#include "declaration_reader.h"
#include "reference_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool read_back(const std::uint8_t* text, std::size_t size, byte_vector& bytes)
{
    std::size_t given = 0;
    reading_report report;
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
        report);
    if (result == reading_result::malformed && (report.place.line == 0 || report.place.column == 0)) {
        std::fprintf(stderr, "refused without a place\n");
        std::abort();
    }
    return result == reading_result::decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    byte_vector bytes;
    const bool accepted = read_back(data, size, bytes);
    const reference_reading reference = reference_read(std::string(reinterpret_cast<const char*>(data), size));
    if (accepted != reference.accepted || (accepted && bytes != reference.bytes)) {
        std::fprintf(stderr, "the reader %s, the reference %s\n", accepted ? "accepts" : "refuses",
                     reference.accepted ? "accepts" : "refuses");
        std::abort();
    }
    if (!accepted)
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
