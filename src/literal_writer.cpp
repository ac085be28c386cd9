// The declaration text: header, 20 byte groups a literal line, CR LF line ends.
#include "literal_writer.h"

#include <array>
#include <cstring>

namespace {

// "chaîne" is written with the single byte 0xEE: the file's character set is Windows-1252.
constexpr char header_line[] = "code_binaire_texte est une cha\xEEne=...\r\n\"";
constexpr char continuation[] = "\"+...\r\n\"";
constexpr char closing[] = "\"\r\n\r\n";

constexpr std::size_t group_size = 3;  // two hex digits and a comma
constexpr std::size_t full_line_size =
    bytes_per_line * group_size + sizeof continuation - 1;
constexpr std::size_t chunk_size = 256 * 1024;

// Each byte's group "XY," padded to four bytes, so that one four-byte copy writes it; the
// fourth byte is overwritten by whatever follows.
using group_text = std::array<char, 4>;

constexpr std::array<group_text, 256> make_group_table()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<group_text, 256> table{};
    for (std::size_t value = 0; value < 256; ++value)
        table[value] = {digits[value >> 4], digits[value & 15], ',', 0};
    return table;
}

constexpr std::array<group_text, 256> group_table = make_group_table();

char* put_groups(char* out, const unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(out, group_table[bytes[i]].data(), 4);
        out += group_size;
    }
    return out;
}

char* put_text(char* out, const char* text, std::size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

}  // namespace

bool write_string_declaration(const text_sink& output, const unsigned char* bytes,
                              std::size_t count)
{
    // Room for a whole line and the closing text, plus the spare byte of the last group.
    // Aligned to a cache line: depending on where the block starts, the group copies can
    // run at less than half speed.
    alignas(64) char chunk[chunk_size + full_line_size + sizeof closing];
    char* out = put_text(chunk, header_line, sizeof header_line - 1);

    const std::size_t full_lines = count / bytes_per_line;
    for (std::size_t line = 0; line < full_lines; ++line) {
        out = put_groups(out, bytes + line * bytes_per_line, bytes_per_line);
        // The input's last byte takes no comma, even at the end of a full line.
        if (line + 1 == full_lines && count % bytes_per_line == 0)
            --out;
        out = put_text(out, continuation, sizeof continuation - 1);
        if (out - chunk >= static_cast<std::ptrdiff_t>(chunk_size)) {
            if (!output(chunk, static_cast<std::size_t>(out - chunk)))
                return false;
            out = chunk;
        }
    }

    const std::size_t last_line_count = count % bytes_per_line;
    out = put_groups(out, bytes + full_lines * bytes_per_line, last_line_count);
    if (last_line_count > 0)
        --out;
    out = put_text(out, closing, sizeof closing - 1);
    return output(chunk, static_cast<std::size_t>(out - chunk));
}
