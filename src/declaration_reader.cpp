// The declaration's reader: the text's encoding is read from its start, the declaration is
// found line by line, and its literals are read a character at a time, except the lines
// that are exactly as the converter writes them, which are checked by writing them again.
#include "declaration_reader.h"

#include "literal_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t text_capacity = std::size_t{1} << 18;
// The longest line in which a declaration's first line is looked for.
constexpr std::size_t longest_header = 4096;
constexpr std::size_t output_capacity = std::size_t{1} << 16;
// A line as the converter writes it: a quotation mark, 20 groups with their commas, the
// concatenation and continuation marks, CR LF.
constexpr std::size_t converter_line = 68;

constexpr unsigned char not_hex = 16;

constexpr std::array<unsigned char, 256> make_hex_values()
{
    std::array<unsigned char, 256> values{};
    for (std::size_t c = 0; c < 256; ++c)
        values[c] = c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                           : not_hex;
    return values;
}

constexpr std::array<unsigned char, 256> hex_values = make_hex_values();

// The bytes of whole lines as the converter writes them, from their groups; what is not a
// hex digit gives a wrong byte, which the comparison with the lines written again finds.
void decode_lines_portable(const unsigned char* text, std::size_t lines, unsigned char* bytes)
{
    for (std::size_t line = 0; line < lines; ++line) {
        const unsigned char* groups = text + line * converter_line + 1;
        unsigned char* into = bytes + line * bytes_per_line;
        for (std::size_t i = 0; i < bytes_per_line; ++i)
            into[i] = static_cast<unsigned char>((hex_values[groups[3 * i]] << 4) | hex_values[groups[3 * i + 1]]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define PLOMTRIX_SSSE3 1

// For the first 16 groups of a line, read as three 16-character registers: where each
// group's high and low digits lie in each register, or -1 when elsewhere.
struct gather_indices {
    std::array<std::array<signed char, 16>, 3> high{};
    std::array<std::array<signed char, 16>, 3> low{};
};

constexpr gather_indices make_gather_indices()
{
    gather_indices indices{};
    for (std::size_t load = 0; load < 3; ++load) {
        for (std::size_t group = 0; group < 16; ++group) {
            const int high = static_cast<int>(3 * group) - static_cast<int>(16 * load);
            const int low = high + 1;
            indices.high[load][group] = high >= 0 && high < 16 ? static_cast<signed char>(high) : -1;
            indices.low[load][group] = low >= 0 && low < 16 ? static_cast<signed char>(low) : -1;
        }
    }
    return indices;
}

constexpr gather_indices gathers = make_gather_indices();

__attribute__((target("ssse3"))) __m128i nibbles(__m128i digits)
{
    // '0' to '9' give 0 to 9, 'A' to 'F' 10 to 15: the low four bits, plus 9 for letters.
    const __m128i letters = _mm_and_si128(_mm_srli_epi16(digits, 6), _mm_set1_epi8(1));
    return _mm_add_epi8(_mm_and_si128(digits, _mm_set1_epi8(0x0F)), _mm_mullo_epi16(letters, _mm_set1_epi16(9)));
}

__attribute__((target("ssse3"))) void decode_lines_ssse3(const unsigned char* text, std::size_t lines,
                                                          unsigned char* bytes)
{
    __m128i high_index[3];
    __m128i low_index[3];
    for (std::size_t load = 0; load < 3; ++load) {
        high_index[load] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gathers.high[load].data()));
        low_index[load] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gathers.low[load].data()));
    }
    for (std::size_t line = 0; line < lines; ++line) {
        const unsigned char* groups = text + line * converter_line + 1;
        __m128i high = _mm_setzero_si128();
        __m128i low = _mm_setzero_si128();
        for (std::size_t load = 0; load < 3; ++load) {
            const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups + 16 * load));
            high = _mm_or_si128(high, _mm_shuffle_epi8(characters, high_index[load]));
            low = _mm_or_si128(low, _mm_shuffle_epi8(characters, low_index[load]));
        }
        const __m128i values = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles(high), 4), _mm_set1_epi8(static_cast<char>(0xF0))),
                                            _mm_and_si128(nibbles(low), _mm_set1_epi8(0x0F)));
        unsigned char* into = bytes + line * bytes_per_line;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into), values);
        for (std::size_t i = 16; i < bytes_per_line; ++i)
            into[i] = static_cast<unsigned char>((hex_values[groups[3 * i]] << 4) | hex_values[groups[3 * i + 1]]);
    }
}
#endif

void decode_lines(const unsigned char* text, std::size_t lines, unsigned char* bytes)
{
#ifdef PLOMTRIX_SSSE3
    if (best_codec_level() != codec_level::portable)
        return decode_lines_ssse3(text, lines, bytes);
#endif
    decode_lines_portable(text, lines, bytes);
}

enum class text_encoding { unknown, eight_bit, utf16_little, utf16_big };

// The text as UTF-8 or as single bytes, whatever it was stored as, with the line and the
// column of the next character.
struct text_reader {
    explicit text_reader(const text_source& given) : source(given) {}

    const text_source& source;
    std::unique_ptr<unsigned char[]> buffer{new (std::nothrow) unsigned char[text_capacity]};
    std::unique_ptr<unsigned char[]> raw{new (std::nothrow) unsigned char[text_capacity]};
    std::size_t position = 0;
    std::size_t end = 0;
    bool ended = false;
    bool failed = false;
    text_encoding encoding = text_encoding::unknown;
    bool odd_byte_held = false;
    unsigned char odd_byte = 0;
    unsigned high_surrogate = 0;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    int continuation_due = 0;  // UTF-8 bytes still to come in the current character

    std::size_t available() const { return end - position; }

    // The byte `ahead` places on, or -1 past the text's end.
    int peek(std::size_t ahead = 0)
    {
        if (available() <= ahead && !fill(ahead + 1))
            return -1;
        return buffer[position + ahead];
    }

    void advance()
    {
        const unsigned char c = buffer[position++];
        if (c == '\n') {
            ++line;
            column = 1;
            continuation_due = 0;
        } else if (continuation_due > 0 && (c & 0xC0) == 0x80) {
            --continuation_due;
        } else {
            continuation_due = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            ++column;
        }
    }

    // Makes at least `wanted` bytes available, unless the text ends first.
    bool fill(std::size_t wanted)
    {
        if (available() >= wanted)
            return true;
        std::memmove(buffer.get(), buffer.get() + position, available());
        end -= position;
        position = 0;
        while (end < wanted && !ended) {
            const std::int64_t got = read_text(buffer.get() + end, text_capacity - end);
            if (got <= 0) {
                failed = got < 0;
                ended = true;
            }
            end += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        return available() >= wanted;
    }

    // Reads the next piece of the text as UTF-8 (or single bytes) into `into`.
    std::int64_t read_text(unsigned char* into, std::size_t room)
    {
        if (encoding == text_encoding::eight_bit)
            return source(into, room);
        // Each UTF-16 unit gives at most three bytes, a held one three more.
        const std::size_t raw_room = (room - 3) / 3 * 2;
        for (;;) {
            const std::int64_t got = source(raw.get(), raw_room);
            if (got < 0)
                return -1;
            std::size_t start = 0;
            if (encoding == text_encoding::unknown)
                start = take_byte_order_mark(static_cast<std::size_t>(got));
            if (encoding == text_encoding::eight_bit) {
                std::memcpy(into, raw.get() + start, static_cast<std::size_t>(got) - start);
                return got - static_cast<std::int64_t>(start);
            }
            if (got == 0)
                return static_cast<std::int64_t>(finish_utf16(into));
            const std::size_t produced = utf16_to_utf8(raw.get() + start, static_cast<std::size_t>(got) - start, into);
            if (produced > 0)
                return static_cast<std::int64_t>(produced);
        }
    }

    // Reads the encoding from the text's first bytes; returns how many of them to skip.
    std::size_t take_byte_order_mark(std::size_t count)
    {
        const unsigned char* b = raw.get();
        if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
            encoding = text_encoding::utf16_little;
            return 2;
        }
        if (count >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
            encoding = text_encoding::utf16_big;
            return 2;
        }
        encoding = text_encoding::eight_bit;
        return count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    }

    static unsigned char* put_utf8(unsigned char* out, unsigned code)
    {
        if (code < 0x80) {
            *out++ = static_cast<unsigned char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (code >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (code >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
        return out;
    }

    // What cannot be read as UTF-16 (a lone surrogate, a last odd byte) becomes U+FFFD, which
    // nothing in a declaration can be.
    std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t count, unsigned char* into)
    {
        unsigned char* out = into;
        for (std::size_t i = 0; i < count; ++i) {
            if (!odd_byte_held) {
                odd_byte = bytes[i];
                odd_byte_held = true;
                continue;
            }
            odd_byte_held = false;
            const unsigned first = odd_byte;
            const unsigned second = bytes[i];
            const unsigned unit = encoding == text_encoding::utf16_little ? first | (second << 8) : (first << 8) | second;
            if (high_surrogate != 0) {
                if (unit >= 0xDC00 && unit < 0xE000) {
                    out = put_utf8(out, 0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
                    high_surrogate = 0;
                    continue;
                }
                out = put_utf8(out, 0xFFFD);
                high_surrogate = 0;
            }
            if (unit >= 0xD800 && unit < 0xDC00)
                high_surrogate = unit;
            else
                out = put_utf8(out, unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit);
        }
        return static_cast<std::size_t>(out - into);
    }

    std::size_t finish_utf16(unsigned char* into)
    {
        unsigned char* out = into;
        if (high_surrogate != 0 || odd_byte_held)
            out = put_utf8(out, 0xFFFD);
        high_surrogate = 0;
        odd_byte_held = false;
        return static_cast<std::size_t>(out - into);
    }
};

bool is_space(int c)
{
    return c == ' ' || c == '\t';
}

bool is_identifier_character(int c, bool first)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
           (!first && c >= '0' && c <= '9');
}

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Matches a declaration's first line against the bytes of one line: the variable's name
// (`variable`, when given), "est une chaîne" in any letter case with or without the
// accent, "=", the continuation mark and nothing else. Spaces and tabs may stand between.
struct header_matcher {
    const unsigned char* text;
    std::size_t size;
    std::size_t at = 0;

    int next() const { return at < size ? text[at] : -1; }
    void skip_spaces()
    {
        while (is_space(next()))
            ++at;
    }
    bool spaces_then(const char* word)
    {
        const std::size_t before = at;
        skip_spaces();
        if (at == before)
            return false;
        for (; *word != '\0'; ++word, ++at)
            if (lower(next()) != *word)
                return false;
        return true;
    }
    // î, Î (Windows-1252 or UTF-8) or a plain i.
    bool i_with_or_without_circumflex()
    {
        const int c = next();
        if (lower(c) == 'i' || c == 0xEE || c == 0xCE) {
            ++at;
            return true;
        }
        if (c == 0xC3 && at + 1 < size && (text[at + 1] == 0xAE || text[at + 1] == 0x8E)) {
            at += 2;
            return true;
        }
        return false;
    }

    bool matches(const std::string& variable)
    {
        skip_spaces();
        const std::size_t name_start = at;
        if (!is_identifier_character(next(), true))
            return false;
        while (is_identifier_character(next(), false))
            ++at;
        if (!variable.empty()) {
            if (at - name_start != variable.size())
                return false;
            for (std::size_t i = 0; i < variable.size(); ++i)
                if (lower(text[name_start + i]) != lower(static_cast<unsigned char>(variable[i])))
                    return false;
        }
        if (!spaces_then("est") || !spaces_then("une") || !spaces_then("cha") ||
            !i_with_or_without_circumflex())
            return false;
        for (const char* rest = "ne"; *rest != '\0'; ++rest, ++at)
            if (lower(next()) != *rest)
                return false;
        skip_spaces();
        if (next() != '=')
            return false;
        ++at;
        skip_spaces();
        for (int dot = 0; dot < 3; ++dot, ++at)
            if (next() != '.')
                return false;
        skip_spaces();
        if (next() == '\r')
            ++at;
        return at == size;
    }
};

// How far the byte groups have got, across the literals of the declaration.
enum class group_state { none_yet, after_group, after_comma, one_digit };

struct declaration_parser {
    text_reader& text;
    const bytes_sink& output;
    reading_error& error;
    std::unique_ptr<unsigned char[]> out{new (std::nothrow) unsigned char[output_capacity]};
    // The converter's text for the lines being compared.
    std::unique_ptr<char[]> written{new (std::nothrow) char[output_capacity / bytes_per_line * converter_line + 64]};
    std::size_t out_size = 0;
    bool output_ok = true;
    group_state state = group_state::none_yet;
    unsigned high_digit = 0;
    std::uint64_t last_comma_line = 0;
    std::uint64_t last_comma_column = 0;

    bool refuse(const char* expected)
    {
        error = {text.line, text.column, expected};
        return false;
    }

    void emit(unsigned char byte)
    {
        out[out_size++] = byte;
        if (out_size == output_capacity)
            flush();
    }

    void flush()
    {
        if (output_ok && out_size > 0 && !output(out.get(), out_size))
            output_ok = false;
        out_size = 0;
    }

    void skip_spaces()
    {
        while (is_space(text.peek()))
            text.advance();
    }

    bool at_line_end() { return text.peek() == '\n' || (text.peek() == '\r' && text.peek(1) == '\n'); }

    void take_line_end()
    {
        if (text.peek() == '\r')
            text.advance();
        text.advance();
    }

    // Lines exactly as the converter writes them, full and followed by another: decoded,
    // written again and compared. The first is checked alone, and anything else than such
    // a line goes the long way at the cost of one line; after one with CR LF, the lines
    // that follow are taken in bulk, up to the first that differs.
    bool take_converter_lines()
    {
        const std::size_t first_length = take_converter_line();
        if (first_length != converter_line || text.available() <= converter_line)
            return first_length > 0;
        std::size_t lines = (text.available() - 1) / converter_line;
        lines = std::min(lines, (output_capacity - out_size) / bytes_per_line);
        if (lines == 0)
            return true;
        const unsigned char* from = text.buffer.get() + text.position;
        unsigned char* bytes = out.get() + out_size;
        decode_lines(from, lines, bytes);
        format_full_lines(written.get(), bytes, lines);
        // The last byte written is the next line's opening quotation mark: not compared.
        const std::size_t compared = lines * converter_line - 1;
        std::size_t good = lines;
        if (std::memcmp(written.get(), from + 1, compared) != 0)
            good = static_cast<std::size_t>(std::mismatch(written.get(), written.get() + compared, from + 1).first -
                                            written.get()) / converter_line;
        out_size += good * bytes_per_line;
        if (out_size == output_capacity)
            flush();
        pass_converter_lines(good, good * converter_line);
        return true;
    }

    // One line as the converter writes it, with CR LF or LF alone; returns its length, or 0
    // when the line is anything else.
    std::size_t take_converter_line()
    {
        if (!text.fill(converter_line) && text.available() < converter_line - 1)
            return 0;
        const unsigned char* line = text.buffer.get() + text.position;
        unsigned char bytes[bytes_per_line];
        decode_lines_portable(line, 1, bytes);
        char written_line[converter_line + 16];
        format_full_lines(written_line, bytes, 1);
        // The groups, the commas and "+... : then CR LF or LF alone.
        constexpr std::size_t compared = 3 * bytes_per_line + 5;
        if (std::memcmp(written_line, line + 1, compared) != 0)
            return 0;
        std::size_t length;
        if (line[1 + compared] == '\n')
            length = converter_line - 1;
        else if (text.available() >= converter_line && line[1 + compared] == '\r' && line[2 + compared] == '\n')
            length = converter_line;
        else
            return 0;
        for (const unsigned char byte : bytes)
            emit(byte);
        pass_converter_lines(1, length);
        return length;
    }

    // Moves past `lines` lines as the converter writes them, `length` bytes in all: each
    // ends its literal on a comma.
    void pass_converter_lines(std::size_t lines, std::size_t length)
    {
        if (lines == 0)
            return;
        text.position += length;
        text.line += lines;
        text.column = 1;
        text.continuation_due = 0;
        state = group_state::after_comma;
        last_comma_line = text.line - 1;
        last_comma_column = 3 * bytes_per_line + 1;
    }

    // One literal, from its opening quotation mark to its closing one.
    bool take_literal()
    {
        if (text.peek() != '"')
            return refuse("guillemet ouvrant attendu");
        text.advance();
        for (;;) {
            const int c = text.peek();
            if (c == '"') {
                if (state == group_state::one_digit)
                    return refuse("second chiffre hexadecimal attendu");
                text.advance();
                return true;
            }
            if (c < 0 || at_line_end())
                return refuse("guillemet fermant attendu");
            const unsigned value = hex_values[static_cast<unsigned char>(c)];
            if (value != not_hex) {
                if (state == group_state::after_group)
                    return refuse("virgule attendue");
                if (state == group_state::one_digit) {
                    emit(static_cast<unsigned char>((high_digit << 4) | value));
                    state = group_state::after_group;
                } else {
                    high_digit = value;
                    state = group_state::one_digit;
                }
            } else if (c == ',' && state == group_state::after_group) {
                state = group_state::after_comma;
                last_comma_line = text.line;
                last_comma_column = text.column;
            } else {
                return refuse(state == group_state::after_group ? "virgule attendue"
                              : state == group_state::one_digit ? "second chiffre hexadecimal attendu"
                                                                : "chiffre hexadecimal attendu");
            }
            text.advance();
        }
    }

    // The literal lines, after the declaration's first line.
    bool take_literals()
    {
        for (;;) {
            skip_spaces();
            const bool expecting_group = state == group_state::none_yet || state == group_state::after_comma;
            if (expecting_group && text.peek() == '"' && take_converter_lines())
                continue;
            if (!take_literal())
                return false;
            skip_spaces();
            if (text.peek() != '+') {
                if (text.peek() >= 0 && !at_line_end())
                    return refuse("+ ou fin de ligne attendu");
                break;
            }
            text.advance();
            skip_spaces();
            for (int dot = 0; dot < 3; ++dot) {
                if (text.peek() != '.')
                    return refuse("... attendu apres +");
                text.advance();
            }
            skip_spaces();
            if (!at_line_end())
                return refuse("fin de ligne attendue apres ...");
            take_line_end();
        }
        if (state == group_state::after_comma) {
            error = {last_comma_line, last_comma_column, "groupe de deux chiffres attendu apres la virgule"};
            return false;
        }
        return true;
    }
};

// Takes the rest of the line, through its line end.
void skip_line(text_reader& text)
{
    for (;;) {
        while (text.available() > 0) {
            const void* found = std::memchr(text.buffer.get() + text.position, '\n', text.available());
            if (found == nullptr) {
                text.position = text.end;
                break;
            }
            text.position = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text.buffer.get()) + 1;
            ++text.line;
            text.column = 1;
            text.continuation_due = 0;
            return;
        }
        if (!text.fill(1))
            return;
    }
}

}  // namespace

reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_error& error)
{
    text_reader text(input);
    declaration_parser parser{text, output, error};
    if (text.buffer == nullptr || text.raw == nullptr || parser.out == nullptr || parser.written == nullptr)
        return reading_result::input_failed;

    // The declaration's first line, among whatever lines come before it.
    for (;;) {
        if (text.peek() < 0) {
            if (text.failed)
                return reading_result::input_failed;
            error = {text.line, text.column, "declaration \"nom est une chaine=...\" attendue"};
            return reading_result::malformed;
        }
        text.fill(longest_header);
        const unsigned char* line = text.buffer.get() + text.position;
        const void* line_end = std::memchr(line, '\n', text.available());
        const std::size_t size = line_end == nullptr ? text.available()
                                                     : static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - line);
        header_matcher header{line, size};
        const bool found = (line_end != nullptr || text.ended) && header.matches(variable);
        skip_line(text);
        if (found)
            break;
    }

    const bool read = parser.take_literals();
    if (text.failed)
        return reading_result::input_failed;
    if (!read)
        return reading_result::malformed;
    parser.flush();
    return parser.output_ok ? reading_result::decoded : reading_result::output_failed;
}
