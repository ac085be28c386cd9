// The declaration's text: its encoding read from its start, UTF-16 turned into UTF-8 as it
// streams, and the line and column of the next character, counted in characters.
#include "declaration_text.h"

#include <cstring>
#include <new>

namespace {

unsigned char* put_utf8(unsigned char* out, unsigned code)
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

constexpr unsigned replacement_character = 0xFFFD;

}  // namespace

declaration_text::declaration_text(const text_source& given)
    : source(given), buffer(new (std::nothrow) unsigned char[capacity]), raw(new (std::nothrow) unsigned char[capacity])
{
}

bool declaration_text::refill(std::size_t wanted)
{
    std::memmove(buffer.get(), buffer.get() + position, available());
    end -= position;
    position = 0;
    while (end < wanted && !ended) {
        const std::int64_t got = read_text(buffer.get() + end, capacity - end);
        if (got <= 0) {
            read_failed = got < 0;
            ended = true;
        }
        end += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return available() >= wanted;
}

void declaration_text::pass_lines(std::size_t lines, std::size_t size)
{
    position += size;
    place.line += lines;
    place.column = 1;
    partial = {};
}

void declaration_text::skip_line()
{
    for (;;) {
        const unsigned char* start = next();
        const void* found = std::memchr(start, '\n', available());
        if (found != nullptr) {
            pass_lines(1, static_cast<std::size_t>(static_cast<const unsigned char*>(found) - start) + 1);
            return;
        }
        // The line goes on past what is read: its characters count, should the text end here.
        count_characters(start, available());
        position = end;
        if (!fill(1))
            return;
    }
}

// Each well-formed UTF-8 character is one character; any other byte is one of its own (a text
// in Windows-1252 counts every byte). A character may be split between two calls.
void declaration_text::count_characters(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (partial.missing > 0) {
            if (c >= partial.lowest && c <= partial.highest) {
                ++partial.held;
                partial.lowest = 0x80;
                partial.highest = 0xBF;
                if (--partial.missing == 0) {
                    ++place.column;
                    partial = {};
                }
                continue;
            }
            // Cut short: its bytes are characters of their own, and this one starts anew.
            place.column += partial.held;
            partial = {};
        }
        // Lead bytes, and the range of the byte after each, that leave out overlong forms,
        // surrogates and code points past U+10FFFF.
        partial.missing = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (partial.missing == 0) {
            ++place.column;
            continue;
        }
        partial.held = 1;
        partial.lowest = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        partial.highest = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    }
}

// Reads the next piece of the text as UTF-8 (or single bytes) into `into`.
std::int64_t declaration_text::read_text(unsigned char* into, std::size_t room)
{
    if (encoding == text_encoding::eight_bit)
        return source(into, room);
    // Each UTF-16 unit gives at most three bytes, a held one three more.
    const std::size_t raw_room = (room - 3) / 3 * 2;
    // The byte-order mark is read whole, however few bytes a read gives.
    const std::size_t wanted = encoding == text_encoding::unknown ? 3 : 1;
    for (;;) {
        std::size_t got = 0;
        for (;;) {
            const std::int64_t more = source(raw.get() + got, raw_room - got);
            if (more < 0)
                return -1;
            got += static_cast<std::size_t>(more);
            if (more == 0 || got >= wanted)
                break;
        }
        std::size_t start = 0;
        if (encoding == text_encoding::unknown)
            start = take_byte_order_mark(got);
        // A read that gave the byte-order mark alone gives nothing yet: the text goes on.
        if (encoding == text_encoding::eight_bit && (got > start || got == 0)) {
            std::memcpy(into, raw.get() + start, got - start);
            return static_cast<std::int64_t>(got - start);
        }
        if (encoding == text_encoding::eight_bit)
            continue;
        if (got == 0)
            return static_cast<std::int64_t>(finish_utf16(into));
        const std::size_t produced = utf16_to_utf8(raw.get() + start, got - start, into);
        if (produced > 0)
            return static_cast<std::int64_t>(produced);
    }
}

// Reads the encoding from the text's first bytes; returns how many of them to skip.
std::size_t declaration_text::take_byte_order_mark(std::size_t count)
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

std::size_t declaration_text::utf16_to_utf8(const unsigned char* bytes, std::size_t count, unsigned char* into)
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
            out = put_utf8(out, replacement_character);
            high_surrogate = 0;
        }
        if (unit >= 0xD800 && unit < 0xDC00)
            high_surrogate = unit;
        else
            out = put_utf8(out, unit >= 0xDC00 && unit < 0xE000 ? replacement_character : unit);
    }
    return static_cast<std::size_t>(out - into);
}

std::size_t declaration_text::finish_utf16(unsigned char* into)
{
    // A lone surrogate and an odd last byte are a character each.
    unsigned char* out = into;
    if (high_surrogate != 0)
        out = put_utf8(out, replacement_character);
    if (odd_byte_held)
        out = put_utf8(out, replacement_character);
    high_surrogate = 0;
    odd_byte_held = false;
    return static_cast<std::size_t>(out - into);
}
