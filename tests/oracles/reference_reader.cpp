// The declaration's grammar, step by step on whole strings: the text made a sequence of
// characters, split into lines, the first line that declares a string (of the variable, if
// one is named) found, then its literals read a character at a time, each fault reported
// where the text went wrong.
#include "reference_reader.h"

#include "latin_case_pairs.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct character {
    char32_t code;
    unsigned char size;  // its bytes in the text's UTF-8 form, for the first line's length limit
    bool single_byte;    // a byte that is no UTF-8, read as Windows-1252
};

constexpr char32_t replacement = 0xFFFD;

unsigned char utf8_size(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

void append_utf8(std::string& out, char32_t code)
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

bool continuation_byte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at `at`, and the code point it encodes; 0
// where the bytes there are no such character (overlong forms, surrogates, beyond U+10FFFF,
// a sequence cut short).
std::size_t utf8_character(const std::string& text, std::size_t at, char32_t& code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (!continuation_byte(next))
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    return length;
}

// A text or a name without a UTF-16 byte-order mark: each well-formed UTF-8 character is
// one character; any other byte is one, read as Windows-1252.
std::vector<character> byte_text_characters(const std::string& text, std::size_t from)
{
    std::vector<character> characters;
    characters.reserve(text.size());
    for (std::size_t at = from; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_character(text, at, code);
        if (length > 0) {
            characters.push_back({code, static_cast<unsigned char>(length), false});
            at += length;
        } else {
            characters.push_back({windows_1252_character(static_cast<unsigned char>(text[at])), 1, true});
            ++at;
        }
    }
    return characters;
}

// UTF-16 after its byte-order mark: a surrogate pair is one character; a lone surrogate, and
// an odd last byte, are one character each, which no name or grammar holds.
std::vector<character> utf16_characters(const std::string& text, bool big_endian)
{
    std::vector<char32_t> units;
    units.reserve(text.size() / 2);
    for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
        const char32_t first = static_cast<unsigned char>(text[at]);
        const char32_t second = static_cast<unsigned char>(text[at + 1]);
        units.push_back(big_endian ? (first << 8) | second : first | (second << 8));
    }
    std::vector<character> characters;
    characters.reserve(units.size() + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool low_next = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (high && low_next) {
            characters.push_back({0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00), 4, false});
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            characters.push_back({replacement, 3, false});
        } else {
            characters.push_back({unit, utf8_size(unit), false});
        }
    }
    if (text.size() % 2 == 1)
        characters.push_back({replacement, 3, false});
    return characters;
}

std::vector<character> text_characters(const std::string& text)
{
    if (text.compare(0, 2, "\xFF\xFE") == 0)
        return utf16_characters(text, false);
    if (text.compare(0, 2, "\xFE\xFF") == 0)
        return utf16_characters(text, true);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return byte_text_characters(text, 3);
    return byte_text_characters(text, 0);
}

struct line {
    std::size_t begin;  // index of its first character
    std::size_t end;    // index of its LF, or the text's end for the last line
    bool ended;         // by an LF; the last line never is
};

// The lines between LFs; the last, possibly empty, runs to the text's end.
std::vector<line> lines_of(const std::vector<character>& text)
{
    std::vector<line> lines;
    lines.reserve(1 + static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                             [](const character& c) { return c.code == '\n'; })));
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at].code == '\n') {
            lines.push_back({begin, at, true});
            begin = at + 1;
        }
    lines.push_back({begin, text.size(), false});
    return lines;
}

// A name's characters: its bytes as UTF-8 where they all are, else each byte as Windows-1252.
std::vector<char32_t> name_characters(const std::vector<character>& characters)
{
    std::vector<char32_t> name;
    const bool utf8 = std::none_of(characters.begin(), characters.end(),
                                   [](const character& c) { return c.single_byte; });
    for (const character& c : characters) {
        if (utf8 || c.single_byte) {
            name.push_back(c.code);
        } else {
            // A UTF-8 character of a name that is no UTF-8 as a whole: its bytes, each one.
            std::string bytes;
            append_utf8(bytes, c.code);
            for (const char byte : bytes)
                name.push_back(windows_1252_character(static_cast<unsigned char>(byte)));
        }
    }
    return name;
}

class declaration_reader {
public:
    declaration_reader(const std::vector<character>& text, const std::vector<char32_t>& variable,
                       const std::string& typed)
        : text_(text), variable_(variable), typed_(typed), lines_(lines_of(text))
    {
    }

    reference_reading read()
    {
        for (std::size_t number = 0; number < lines_.size(); ++number)
            if (declares_the_variable(lines_[number]))
                return read_literals(number + 1);
        const line& last = lines_.back();
        return refused(lines_.size() - 1, last.end, refusal::no_declaration(typed_));
    }

private:
    enum class group_state { nothing_yet, one_digit, after_group, after_comma };

    char32_t at(std::size_t index) const { return text_[index].code; }

    // Where the line's content stops: before its line end, LF or CR LF. The last line has no
    // line end, so a CR that ends the text is a character of it.
    std::size_t content_end(const line& l) const
    {
        return l.ended && l.end > l.begin && at(l.end - 1) == '\r' ? l.end - 1 : l.end;
    }

    static bool blank(char32_t c) { return c == ' ' || c == '\t'; }

    std::size_t after_blanks(std::size_t index, std::size_t end) const
    {
        while (index < end && blank(at(index)))
            ++index;
        return index;
    }

    static char32_t ascii_small(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

    static bool hex(char32_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    }

    static unsigned hex_value(char32_t c)
    {
        return static_cast<unsigned>(c <= '9' ? c - '0' : ascii_small(c) - 'a' + 10);
    }

    // Any name: a letter, '_' or any character beyond ASCII, then those or digits.
    static bool name_character(char32_t c, bool first)
    {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
               (!first && c >= '0' && c <= '9');
    }

    // A keyword after one or more blanks, in any letter case; `i` stands for "i" or "î".
    bool keyword(std::size_t& index, std::size_t end, const std::u32string& word) const
    {
        const std::size_t start = after_blanks(index, end);
        if (start == index)
            return false;
        index = start;
        for (char32_t expected : word) {
            if (index == end)
                return false;
            const char32_t c = ascii_small(at(index));
            const bool accented_i = expected == 'i' && (c == 0xEE || c == 0xCE);
            if (c != expected && !accented_i)
                return false;
            ++index;
        }
        return true;
    }

    // The name read as a whole in the text's encoding, each letter in any case.
    bool names_the_variable(std::size_t begin, std::size_t end) const
    {
        if (variable_.empty())
            return true;
        const std::vector<char32_t> name = name_characters(
            std::vector<character>(text_.begin() + static_cast<std::ptrdiff_t>(begin),
                                   text_.begin() + static_cast<std::ptrdiff_t>(end)));
        return name.size() == variable_.size() && std::equal(name.begin(), name.end(), variable_.begin(), same_letter);
    }

    // "NAME est une chaîne=..." on a line of its own, the text's last line too, of fewer than
    // 4,096 bytes in the text's UTF-8 form (its CR counted, its LF not), NAME the variable's.
    bool declares_the_variable(const line& l) const
    {
        std::size_t bytes = 0;
        for (std::size_t i = l.begin; i < l.end; ++i)
            bytes += text_[i].size;
        if (bytes >= 4096)
            return false;
        const std::size_t end = content_end(l);
        std::size_t index = after_blanks(l.begin, end);
        const std::size_t name_begin = index;
        if (index == end || !name_character(at(index), true))
            return false;
        while (index < end && name_character(at(index), false))
            ++index;
        const std::size_t name_end = index;
        if (!keyword(index, end, U"est") || !keyword(index, end, U"une") || !keyword(index, end, U"chaine"))
            return false;
        index = after_blanks(index, end);
        if (index == end || at(index) != '=')
            return false;
        index = after_blanks(index + 1, end);
        for (int dot = 0; dot < 3; ++dot, ++index)
            if (index == end || at(index) != '.')
                return false;
        return after_blanks(index, end) == end && names_the_variable(name_begin, name_end);
    }

    reference_reading refused(std::size_t number, std::size_t index, const std::string& expected) const
    {
        reference_reading reading;
        reading.line = number + 1;
        reading.column = index - lines_[number].begin + 1;
        reading.expected = expected;
        return reading;
    }

    // The literal lines from line `number` on, one string's groups and commas across them.
    reference_reading read_literals(std::size_t number)
    {
        reference_reading reading;
        group_state state = group_state::nothing_yet;
        unsigned high_digit = 0;
        std::size_t comma_line = 0;
        std::size_t comma_index = 0;
        for (;; ++number) {
            // A first line that ends the text: the literal it announces is missing.
            if (number == lines_.size())
                return refused(number - 1, lines_.back().end, refusal::opening_quote);
            const line& l = lines_[number];
            const std::size_t end = content_end(l);
            std::size_t index = after_blanks(l.begin, end);
            if (index == end || at(index) != '"')
                return refused(number, index, refusal::opening_quote);
            ++index;
            for (;; ++index) {
                // A literal left open, whatever it was in the middle of.
                if (index == end)
                    return refused(number, index, refusal::closing_quote);
                const char32_t c = at(index);
                if (state == group_state::one_digit) {
                    if (!hex(c))
                        return refused(number, index, refusal::second_hex_digit);
                    reading.bytes.push_back(static_cast<unsigned char>(high_digit * 16 + hex_value(c)));
                    state = group_state::after_group;
                } else if (c == '"') {
                    break;
                } else if (state == group_state::after_group) {
                    if (c != ',')
                        return refused(number, index, refusal::comma);
                    state = group_state::after_comma;
                    comma_line = number;
                    comma_index = index;
                } else {
                    // Where a group must start: at the string's start or after a comma.
                    if (!hex(c))
                        return refused(number, index, refusal::hex_digit);
                    high_digit = hex_value(c);
                    state = group_state::one_digit;
                }
            }
            index = after_blanks(index + 1, end);
            if (index == end) {
                if (state == group_state::after_comma)
                    return refused(comma_line, comma_index, refusal::group_after_comma);
                reading.accepted = true;
                return reading;
            }
            if (at(index) != '+')
                return refused(number, index, refusal::plus_or_line_end);
            index = after_blanks(index + 1, end);
            for (int dot = 0; dot < 3; ++dot, ++index)
                if (index == end || at(index) != '.')
                    return refused(number, index, refusal::continuation);
            index = after_blanks(index, end);
            if (index != end || !l.ended)
                return refused(number, index, refusal::line_end_after_continuation);
        }
    }

    const std::vector<character>& text_;
    const std::vector<char32_t>& variable_;
    const std::string& typed_;
    const std::vector<line> lines_;
};

}  // namespace

char32_t windows_1252_character(unsigned char byte)
{
    // 0x80 to 0x9F; the five bytes Windows-1252 leaves free keep their C1 control codes.
    static const char32_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : byte;
}

bool same_letter(char32_t first, char32_t second)
{
    static const std::map<char32_t, char32_t> folding = [] {
        std::map<char32_t, char32_t> table;
        for (const latin_case_pair& pair : latin_case_pairs)
            table[pair.letter] = pair.folded;
        return table;
    }();
    const auto folded = [](char32_t c) {
        const auto found = folding.find(c);
        return found == folding.end() ? c : found->second;
    };
    return folded(first) == folded(second);
}

reference_reading reference_read(const std::string& text, const std::string& variable)
{
    const std::vector<character> characters = text_characters(text);
    const std::vector<char32_t> name = name_characters(byte_text_characters(variable, 0));
    return declaration_reader(characters, name, variable).read();
}
