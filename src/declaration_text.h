// The text a declaration is read from: UTF-8 or single bytes, whatever it was stored as,
// through a buffer refilled as it is read, with the one account of where the reading stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Fills `chunk` with the text's next bytes, as many as it has up to `size`; returns how
// many, 0 at the end, or -1 when the text cannot be read.
using text_source = std::function<std::int64_t(unsigned char* chunk, std::size_t size)>;

// The spaces that may stand between the parts of a declaration: space and tab.
inline bool is_space(int c)
{
    return c == ' ' || c == '\t';
}

// A place in the text, counted from 1 in lines and in characters.
struct text_place {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

enum class text_encoding { unknown, eight_bit, utf16_little, utf16_big };

// Reads the encoding from the text's start: a UTF-16 byte-order mark, little- or
// big-endian, makes the text UTF-8 as it is read; a UTF-8 one is dropped; without one the
// bytes are taken as they are. What cannot be read as UTF-16 (a lone surrogate, an odd last
// byte) becomes U+FFFD, which no declaration holds.
struct declaration_text {
    explicit declaration_text(const text_source& source);

    // False when there was no memory for the buffers.
    bool ready() const { return buffer != nullptr && raw != nullptr; }

    // The byte `ahead` places on, or -1 past the text's end.
    int peek(std::size_t ahead = 0)
    {
        if (end - position <= ahead && !refill(ahead + 1))
            return -1;
        return buffer[position + ahead];
    }

    // Makes at least `wanted` bytes available, unless the text ends first.
    bool fill(std::size_t wanted) { return available() >= wanted || refill(wanted); }
    const unsigned char* next() const { return buffer.get() + position; }
    std::size_t available() const { return end - position; }
    bool failed() const { return read_failed; }
    static constexpr std::size_t capacity = std::size_t{1} << 16;

    // Moves past `count` characters of the current line, each a single byte: the literal
    // lines hold nothing else.
    void pass(std::size_t count)
    {
        position += count;
        place.column += count;
    }
    // Moves past the line end that comes next, CR LF or LF.
    void pass_line_end()
    {
        if (peek() == '\r')
            ++position;
        ++position;
        ++place.line;
        place.column = 1;
        partial = {};
    }
    // Moves past `lines` whole lines, `size` bytes ending with the last one's LF.
    void pass_lines(std::size_t lines, std::size_t size);
    // Moves past the rest of the line and its line end, or to the text's end.
    void skip_line();

    // Where the next character stands: after the bytes of a character begun but not finished,
    // which, should nothing finish it, are a character each.
    text_place here() const { return {place.line, place.column + partial.held}; }

private:
    bool refill(std::size_t wanted);
    std::int64_t read_text(unsigned char* into, std::size_t room);
    std::size_t take_byte_order_mark(std::size_t count);
    std::size_t utf16_to_utf8(const unsigned char* bytes, std::size_t count, unsigned char* into);
    std::size_t finish_utf16(unsigned char* into);
    void count_characters(const unsigned char* bytes, std::size_t size);

    const text_source& source;
    std::unique_ptr<unsigned char[]> buffer;
    std::unique_ptr<unsigned char[]> raw;  // the UTF-16 bytes as read
    std::size_t position = 0;
    std::size_t end = 0;
    bool ended = false;
    bool read_failed = false;
    text_encoding encoding = text_encoding::unknown;
    bool odd_byte_held = false;
    unsigned char odd_byte = 0;
    unsigned high_surrogate = 0;
    text_place place;
    // A UTF-8 character being counted: its bytes so far, how many more it needs, and the
    // range the next one must fall in.
    struct partial_character {
        unsigned held = 0;
        unsigned missing = 0;
        unsigned char lowest = 0x80;
        unsigned char highest = 0xBF;
    } partial;
};
