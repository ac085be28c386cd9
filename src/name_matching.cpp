// Names compared letter by letter as small letters: the Latin blocks' capitals and small
// letters, and Windows-1252's, are one.
#include "name_matching.h"

#include <array>
#include <utility>

namespace {

// Windows-1252's characters 0x80 to 0x9F as Unicode; the bytes it leaves undefined stay as
// they are.
constexpr char32_t windows_1252_high[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The length of the UTF-8 character that starts with `lead`, or 0 for no lead byte.
std::size_t utf8_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
}

// The UTF-8 character at `bytes`, `length` bytes long; false where it is no UTF-8: a byte
// that does not continue it, an overlong form, a surrogate.
bool utf8_character(const unsigned char* bytes, std::size_t length, char32_t& code)
{
    code = length == 1 ? bytes[0] : length == 2 ? bytes[0] & 0x1Fu : length == 3 ? bytes[0] & 0x0Fu : bytes[0] & 0x07u;
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (bytes[k] & 0x3Fu);
    }
    return !(length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) &&
           !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
}

bool is_utf8(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = utf8_length(bytes[at]);
        char32_t code = 0;
        if (length == 0 || at + length > size || !utf8_character(bytes + at, length, code))
            return false;
        at += length;
    }
    return true;
}

// The character at `bytes[at]`, moving `at` past it: UTF-8 when `utf8`, else Windows-1252.
char32_t take_character(const unsigned char* bytes, std::size_t& at, bool utf8)
{
    const unsigned char lead = bytes[at];
    if (!utf8) {
        ++at;
        return lead >= 0x80 && lead < 0xA0 ? windows_1252_high[lead - 0x80] : lead;
    }
    const std::size_t length = utf8_length(lead);
    char32_t code = 0;
    utf8_character(bytes + at, length, code);
    at += length;
    return code;
}

// Latin Extended-B's capitals that do not sit just before their small letter.
constexpr std::array<std::pair<char32_t, char32_t>, 45> latin_b_pairs = {{
    {0x181, 0x253}, {0x182, 0x183}, {0x184, 0x185}, {0x186, 0x254}, {0x187, 0x188}, {0x189, 0x256},
    {0x18A, 0x257}, {0x18B, 0x18C}, {0x18E, 0x1DD}, {0x18F, 0x259}, {0x190, 0x25B}, {0x191, 0x192},
    {0x193, 0x260}, {0x194, 0x263}, {0x196, 0x269}, {0x197, 0x268}, {0x198, 0x199}, {0x19C, 0x26F},
    {0x19D, 0x272}, {0x19F, 0x275}, {0x1A0, 0x1A1}, {0x1A2, 0x1A3}, {0x1A4, 0x1A5}, {0x1A6, 0x280},
    {0x1A7, 0x1A8}, {0x1A9, 0x283}, {0x1AC, 0x1AD}, {0x1AE, 0x288}, {0x1AF, 0x1B0}, {0x1B1, 0x28A},
    {0x1B2, 0x28B}, {0x1B3, 0x1B4}, {0x1B5, 0x1B6}, {0x1B7, 0x292}, {0x1B8, 0x1B9}, {0x1BC, 0x1BD},
    {0x1F6, 0x195}, {0x1F7, 0x1BF}, {0x220, 0x19E}, {0x23A, 0x2C65}, {0x23B, 0x23C}, {0x23D, 0x19A},
    {0x23E, 0x2C66}, {0x241, 0x242}, {0x243, 0x180},
}};

// A letter of the Latin blocks (Basic Latin, Latin-1 Supplement, Latin Extended-A and -B,
// Latin Extended Additional) in small letters; any other character as it is.
char32_t small_letter(char32_t c)
{
    const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    const bool even = c % 2 == 0;
    if (in('A', 'Z') || (in(0xC0, 0xDE) && c != 0xD7))
        return c + 0x20;
    if ((in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177) || in(0x1DE, 0x1EF) || in(0x1F8, 0x21F) ||
         in(0x222, 0x233) || in(0x246, 0x24F) || in(0x1E00, 0x1E95) || in(0x1EA0, 0x1EFF)) && even)
        return c + 1;
    if ((in(0x139, 0x148) || in(0x179, 0x17E) || in(0x1CD, 0x1DC)) && !even)
        return c + 1;
    switch (c) {
    case 0xB5: return 0x3BC;
    case 0x130: return 'i';
    case 0x178: return 0xFF;
    case 0x17F: return 's';
    case 0x1C4: case 0x1C5: return 0x1C6;
    case 0x1C7: case 0x1C8: return 0x1C9;
    case 0x1CA: case 0x1CB: return 0x1CC;
    case 0x1F1: case 0x1F2: return 0x1F3;
    case 0x1F4: return 0x1F5;
    case 0x244: return 0x289;
    case 0x245: return 0x28C;
    case 0x1E9B: return 0x1E61;
    case 0x1E9E: return 0xDF;
    default: break;
    }
    for (const auto& [capital, small] : latin_b_pairs)
        if (c == capital)
            return small;
    return c;
}

}  // namespace

wanted_name::wanted_name(const std::string& variable)
    : bytes(reinterpret_cast<const unsigned char*>(variable.data())), size(variable.size()), utf8(is_utf8(bytes, size))
{
}

bool is_wanted_name(const unsigned char* found, std::size_t size, const wanted_name& wanted, std::uint64_t& compared)
{
    const bool utf8 = is_utf8(found, size);
    std::size_t at = 0;
    std::size_t wanted_at = 0;
    while (at < size && wanted_at < wanted.size) {
        ++compared;
        if (small_letter(take_character(found, at, utf8)) != small_letter(take_character(wanted.bytes, wanted_at, wanted.utf8)))
            return false;
    }
    return at == size && wanted_at == wanted.size;
}

std::u32string characters_of(const unsigned char* bytes, std::size_t size)
{
    const bool utf8 = is_utf8(bytes, size);
    std::u32string characters;
    for (std::size_t at = 0; at < size;)
        characters += take_character(bytes, at, utf8);
    return characters;
}
