// The declaration's grammar, step by step on whole strings: the text made UTF-8, split into
// lines, the first line that declares a string found, its literals cut out line by line,
// their groups and commas checked as one sequence.
#include "reference_reader.h"

#include <vector>

namespace {

// UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, four above.
void append_utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 after its byte-order mark, as UTF-8; what is no UTF-16 becomes U+FFFD.
std::string utf16_as_utf8(const std::string& text, bool big_endian)
{
    std::vector<unsigned> units;
    // Starts at index 2, past the two-byte mark; an odd last byte is left for the check after the
    // loop.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(text[i]);
        const unsigned second = static_cast<unsigned char>(text[i + 1]);
        units.push_back(big_endian ? (first << 8) | second : first | (second << 8));
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned unit = units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool low_next = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        // A high surrogate followed by a low one joins into one code point: D83D then DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (high && low_next) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            // An unpaired surrogate becomes U+FFFD; any other unit is its own code point.
            append_utf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    if (text.size() % 2 == 1)
        append_utf8(out, 0xFFFD);
    return out;
}

std::string as_utf8(const std::string& text)
{
    // The two UTF-16 marks are tried before the UTF-8 one, which is only stripped; text with no
    // mark passes through unchanged.
    if (text.compare(0, 2, "\xFF\xFE") == 0)
        return utf16_as_utf8(text, false);
    if (text.compare(0, 2, "\xFE\xFF") == 0)
        return utf16_as_utf8(text, true);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return text.substr(3);
    return text;
}

struct line {
    std::string raw;   // up to its LF
    std::string text;  // without its line end, LF or CR LF
    bool ended;        // by a line end, not by the text's end
};

// A last line with no LF is kept with ended false; text ending in LF yields no empty last line.
std::vector<line> lines_of(const std::string& text)
{
    std::vector<line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back({text.substr(start), text.substr(start), false});
            break;
        }
        const std::string raw = text.substr(start, feed - start);
        const bool crlf = !raw.empty() && raw.back() == '\r';
        // Only a CR right before the LF is dropped from text; raw keeps it, and a CR elsewhere
        // stays in both.
        lines.push_back({raw, crlf ? raw.substr(0, raw.size() - 1) : raw, true});
        start = feed + 1;
    }
    return lines;
}

bool space(char c)
{
    return c == ' ' || c == '\t';
}

std::size_t after_spaces(const std::string& text, std::size_t at)
{
    while (at < text.size() && space(text[at]))
        ++at;
    return at;
}

char small(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One or more spaces, then `word` in any letter case.
bool spaced_word(const std::string& text, std::size_t& at, const std::string& word)
{
    const std::size_t start = after_spaces(text, at);
    // At least one space or tab must precede the word; the word is given in lower case and the
    // text is lowered letter by letter before comparing.
    if (start == at || text.size() < start + word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (small(text[start + i]) != word[i])
            return false;
    at = start + word.size();
    return true;
}

bool identifier(char c, bool first)
{
    const unsigned char u = static_cast<unsigned char>(c);
    // Any byte of 0x80 or above counts, so a name in UTF-8 letters passes without decoding; digits
    // only after the first character.
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80 || (!first && c >= '0' && c <= '9');
}

// "NAME est une chaîne=...": the line as the reader's first line of a declaration, any name.
bool declares_a_string(const std::string& raw)
{
    // The reader looks for a first line only among lines shorter than 4,096 bytes.
    if (raw.size() >= 4096)
        return false;
    std::string text = raw;
    std::size_t at = after_spaces(text, 0);
    if (at == text.size() || !identifier(text[at], true))
        return false;
    while (at < text.size() && identifier(text[at], false))
        ++at;
    // After the name come "est", "une" and "cha", each after its own spaces, in any letter case.
    if (!spaced_word(text, at, "est") || !spaced_word(text, at, "une") || !spaced_word(text, at, "cha"))
        return false;
    const std::string rest = text.substr(at);
    std::size_t i_length = 0;
    // The letter after "cha" may be i in either case, one of two single bytes or one of two
    // two-byte sequences, and must be followed by "ne" in any case.
    if (!rest.empty() && (small(rest[0]) == 'i' || rest[0] == '\xEE' || rest[0] == '\xCE'))
        i_length = 1;
    else if (rest.compare(0, 2, "\xC3\xAE") == 0 || rest.compare(0, 2, "\xC3\x8E") == 0)
        i_length = 2;
    if (i_length == 0 || rest.size() < i_length + 2 || small(rest[i_length]) != 'n' || small(rest[i_length + 1]) != 'e')
        return false;
    at = after_spaces(text, at + i_length + 2);
    if (at == text.size() || text[at] != '=')
        return false;
    at = after_spaces(text, at + 1);
    if (text.compare(at, 3, "...") != 0)
        return false;
    at = after_spaces(text, at + 3);
    // One CR may end the line, since raw still holds the CR of a CR LF ending.
    if (at < text.size() && text[at] == '\r')
        ++at;
    return at == text.size();
}

bool hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned value(char c)
{
    // Only called on characters hex accepted, so letters of either case map to 10 through 15.
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(small(c) - 'a' + 10);
}

}  // namespace

reference_reading reference_read(const std::string& stored)
{
    reference_reading reading;
    // Only the first line that declares a string counts; without one, nothing is accepted and no
    // bytes come back.
    const std::vector<line> lines = lines_of(as_utf8(stored));
    std::size_t first = 0;
    while (first < lines.size() && !declares_a_string(lines[first].raw))
        ++first;
    if (first == lines.size())
        return reading;

    // Groups (G) and commas (C) of all the literals, in order.
    std::string tokens;
    // Each following line must hold one literal; running out of lines before a literal ends the
    // declaration rejects it.
    for (std::size_t number = first + 1;; ++number) {
        if (number == lines.size())
            return reading;
        const std::string& text = lines[number].text;
        std::size_t at = after_spaces(text, 0);
        if (at == text.size() || text[at] != '"')
            return reading;
        const std::size_t closing = text.find('"', at + 1);
        if (closing == std::string::npos)
            return reading;
        const std::string literal = text.substr(at + 1, closing - at - 1);
        // Inside a literal only commas and pairs of hex digits in either case may appear; anything
        // else rejects the text. Bytes are pushed as read, so a rejected reading may still hold
        // some.
        for (std::size_t i = 0; i < literal.size();) {
            if (literal[i] == ',') {
                tokens += 'C';
                ++i;
            } else if (i + 1 < literal.size() && hex(literal[i]) && hex(literal[i + 1])) {
                tokens += 'G';
                reading.bytes.push_back(static_cast<unsigned char>(value(literal[i]) * 16 + value(literal[i + 1])));
                i += 2;
            } else {
                return reading;
            }
        }
        at = after_spaces(text, closing + 1);
        // A line ending right after the closing quote ends the declaration; otherwise "+" and
        // "..." must follow alone, on a line ended by a line end, before the next literal.
        if (at == text.size())
            break;
        if (at == text.size() || text[at] != '+')
            return reading;
        at = after_spaces(text, at + 1);
        if (text.compare(at, 3, "...") != 0 || after_spaces(text, at + 3) != text.size() || !lines[number].ended)
            return reading;
    }
    // Empty, or groups with one comma between each two.
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] != (i % 2 == 0 ? 'G' : 'C'))
            return reading;
    // Tokens run across lines: "41," then "42" gives GCG and is accepted, "41,,42" stops at its
    // second C, and "41," alone ends on a comma and is rejected.
    reading.accepted = tokens.empty() || tokens.back() == 'G';
    return reading;
}
