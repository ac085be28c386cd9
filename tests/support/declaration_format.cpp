// The format's constants, the writer driven from memory, and a decoder written apart from
// the writer: it knows the format, not the writer's code.
#include "declaration_format.h"

#include "literal_writer.h"
#include "memory_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

const std::string declaration_header = "code_binaire_texte est une cha\xEEne=...\r\n";

std::string abc_declaration()
{
    return declaration_header + "\"41,42,43\"\r\n\r\n";
}

std::uint64_t declaration_length(std::uint64_t count)
{
    // With no bytes the text is the 39-byte header, an empty literal line and a closing empty
    // line, 45 bytes; otherwise each byte takes 3 characters and each 20 bytes add 8 for a line
    // break: 3 bytes give 44 + 9 = 53, the length of abc_declaration.
    return count == 0 ? 45 : 44 + 3 * count + 8 * (count / 20);
}

std::string declaration_of(const byte_vector& bytes, std::size_t chunk)
{
    std::string text;
    const conversion_result result = write_string_declaration(
        memory_source{bytes.data(), bytes.size()},
        [&text](const char* block, std::size_t size) {
            text.append(block, size);
            return true;
        },
        chunk);
    // Any result but converted yields a fixed message in place of a declaration.
    if (result != conversion_result::converted)
        return "the writer failed";
    return text;
}

namespace {

// The header without its CR LF, as split_lines returns each line.
const std::string header = declaration_header.substr(0, declaration_header.size() - 2);
const std::string continuation_marks = "\"+...";

std::vector<std::string> split_lines(const std::string& text, std::string& error)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Every line, the last included, must end with CR LF; a CR or LF anywhere else fails the
    // split.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            error = "the text does not end with CR LF";
            return {};
        }
        lines.push_back(text.substr(start, end - start));
        if (lines.back().find_first_of("\r\n") != std::string::npos) {
            error = "line " + std::to_string(lines.size()) + " holds a lone CR or LF";
            return {};
        }
        start = end + 2;
    }
    return lines;
}

int hex_digit(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    // Only upper-case letters count as digits here; a lower-case one gives -1 and so a malformed
    // group.
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

}  // namespace

decoded_declaration decode_declaration(const std::string& text)
{
    decoded_declaration result;
    const std::vector<std::string> lines = split_lines(text, result.error);
    if (!result.error.empty())
        return result;
    // At least a header, one literal line and the empty line that closes the text.
    if (lines.size() < 3 || lines.front() != header || !lines.back().empty()) {
        result.error = "the header line, a literal line or the closing empty line is missing";
        return result;
    }

    // Literal lines: all but the last end with the continuation and hold 20 groups.
    std::string groups;
    const std::size_t last = lines.size() - 2;
    for (std::size_t i = 1; i <= last; ++i) {
        const std::string& line = lines[i];
        const std::string where = "line " + std::to_string(i + 1);
        std::string content;
        if (i < last) {
            // The line that ends on the input's last byte has no comma; an empty literal follows.
            const bool ends_input = i + 1 == last && lines[last] == "\"\"";
            // 66 characters are the quote, 20 groups with their commas (60) and the five of the
            // continuation marks; a line whose last group ends the input drops that comma, 65, and
            // is followed by the last line "".
            const std::size_t expected_length = ends_input ? 65 : 66;
            if (line.size() != expected_length || line.front() != '"' ||
                line.compare(line.size() - continuation_marks.size(), continuation_marks.size(), continuation_marks) != 0) {
                result.error = where + " is not a full literal line of " + std::to_string(expected_length) + " characters";
                return result;
            }
            content = line.substr(1, line.size() - 1 - continuation_marks.size());
        } else {
            // A last line holds at most 19 groups: k groups take 3k - 1 characters plus two
            // quotes, so its length is 2 or leaves 1 modulo 3, at most 58.
            if (line.size() < 2 || line.front() != '"' || line.back() != '"' || line.size() > 58 ||
                (line.size() != 2 && line.size() % 3 != 1)) {
                result.error = where + " is not a last literal line";
                return result;
            }
            content = line.substr(1, line.size() - 2);
        }
        groups += content;
    }

    // No groups at all is the empty input, decoded to no bytes without error.
    if (groups.empty())
        return result;
    // Groups of two digits, a comma between neighbours and none after the last.
    if (groups.size() % 3 != 2) {
        result.error = "the groups do not come in threes";
        return result;
    }
    for (std::size_t at = 0; at < groups.size(); at += 3) {
        const int high = hex_digit(groups[at]);
        const int low = hex_digit(groups[at + 1]);
        if (high < 0 || low < 0 || (at + 2 < groups.size() && groups[at + 2] != ',')) {
            result.error = "a malformed group at character " + std::to_string(at) + " of the groups";
            return result;
        }
        result.bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return result;
}
