// The program's reader run on a text held in memory.
#include "reading_in_memory.h"

#include "memory_source.h"

#include <algorithm>
#include <cstring>

reading_in_memory read_in_memory(const std::string& text, const std::string& variable, std::size_t piece)
{
    reading_in_memory read;
    // Each block the reader hands to the callback is appended to `bytes` in the order given, and
    // the callback returns true for every block.
    read.result = read_string_declaration(
        memory_source{text.data(), text.size(), piece},
        variable,
        [&read](const unsigned char* bytes, std::size_t size) {
            read.bytes.insert(read.bytes.end(), bytes, bytes + size);
            return true;
        },
        read.report);
    // Taken from the report once the read has ended, whatever its result.
    read.expected = expected_words(read.report, variable);
    return read;
}
