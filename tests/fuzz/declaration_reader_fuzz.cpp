// Fuzz target: for any text, the reader never crashes and reads exactly what a reference
// reader written apart from it reads: the same texts accepted, the same bytes from them, and
// every refusal at the same place with the same message; the first declaration, and the one
// of a variable with an accented name. Whatever it accepts also comes back the same through
// the writer.
#include "declaration_format.h"
#include "reading_in_memory.h"
#include "reference_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct reading {
    bool accepted = false;
    byte_vector bytes;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string expected;
};

reading read_back(const std::string& text, const std::string& variable)
{
    const reading_in_memory read = read_in_memory(text, variable);
    if (read.result != reading_result::decoded && read.result != reading_result::malformed) {
        std::fprintf(stderr, "the reader failed on a text in memory\n");
        std::abort();
    }
    return {read.result == reading_result::decoded, read.bytes, read.report.place.line, read.report.place.column,
            read.expected};
}

void describe(const char* who, bool accepted, std::size_t bytes, std::uint64_t line, std::uint64_t column,
              const std::string& expected)
{
    if (accepted)
        std::fprintf(stderr, "%s decodes %zu bytes\n", who, bytes);
    else
        std::fprintf(stderr, "%s refuses at line %llu column %llu: %s\n", who, static_cast<unsigned long long>(line),
                     static_cast<unsigned long long>(column), expected.c_str());
}

// The reader and the reference reader on one text, for one variable; aborts where they differ.
reading compare(const std::string& text, const std::string& variable)
{
    const reading read = read_back(text, variable);
    const reference_reading reference = reference_read(text, variable);
    const bool same = read.accepted == reference.accepted &&
                      (read.accepted ? read.bytes == reference.bytes
                                     : read.line == reference.line && read.column == reference.column &&
                                           read.expected == reference.expected);
    if (!same) {
        std::fprintf(stderr, "variable \"%s\":\n", variable.c_str());
        describe("the reader", read.accepted, read.bytes.size(), read.line, read.column, read.expected);
        describe("the reference", reference.accepted, reference.bytes.size(), reference.line, reference.column,
                 reference.expected);
        std::abort();
    }
    if (!read.accepted && (read.line == 0 || read.column == 0)) {
        std::fprintf(stderr, "refused without a place\n");
        std::abort();
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    compare(text, "Donn\xC3\xA9" "es");
    const reading read = compare(text, "");
    if (!read.accepted)
        return 0;
    const std::string again = declaration_of(read.bytes);
    const reading read_again = read_back(again, "");
    if (!read_again.accepted || read_again.bytes != read.bytes) {
        std::fprintf(stderr, "%zu bytes read do not come back through the writer\n", read.bytes.size());
        std::abort();
    }
    return 0;
}
