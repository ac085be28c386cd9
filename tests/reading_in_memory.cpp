// The program's reader run on a text held in memory.
#include "reading_in_memory.h"

#include <algorithm>
#include <cstring>

reading_in_memory read_in_memory(const std::string& text, const std::string& variable, std::size_t piece)
{
    reading_in_memory read;
    std::size_t given = 0;
    read.result = read_string_declaration(
        [&](unsigned char* chunk, std::size_t size) {
            // Each call hands over at most piece bytes, fewer when the reader asks for less or the
            // text runs out, so piece sets the chunking the reader sees; 0 marks the end.
            const std::size_t count = std::min({size, piece, text.size() - given});
            if (count > 0)
                std::memcpy(chunk, text.data() + given, count);
            given += count;
            return static_cast<std::int64_t>(count);
        },
        variable,
        [&read](const unsigned char* bytes, std::size_t size) {
            // Every block is kept and accepted, so the sink never stops the reader.
            read.bytes.insert(read.bytes.end(), bytes, bytes + size);
            return true;
        },
        read.report);
    read.expected = expected_words(read.report, variable);
    return read;
}
