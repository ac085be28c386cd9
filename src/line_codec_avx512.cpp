// The AVX-512 codec (with VBMI's byte permutations): a whole line at a time in one 64-byte
// register.
#include "line_codec_levels.h"

#if defined(__x86_64__)

#include <array>
#include <cstring>
#include <immintrin.h>

namespace {

// For the first 64 characters of a full line (its 20 groups, then the quotation mark, the
// plus sign and two full stops): the index of each digit in the pair of registers that
// hold the high digits of the line's bytes (0 to 63) and their low digits (64 to 127), and
// the fixed characters, with a mask of where they go.
struct line_layout {
    std::array<unsigned char, 64> digit{};
    std::array<char, 64> fixed{};
    unsigned long long fixed_mask = 0;
};

constexpr line_layout make_line_layout()
{
    line_layout layout{};
    for (std::size_t character = 0; character < 64; ++character) {
        const std::size_t group = character / group_size;
        if (group < bytes_per_line && character % group_size < 2) {
            layout.digit[character] = static_cast<unsigned char>(character % group_size == 0 ? group : 64 + group);
            continue;
        }
        layout.fixed[character] = group < bytes_per_line ? ',' : continuation[character - group_size * bytes_per_line];
        layout.fixed_mask |= 1ULL << character;
    }
    return layout;
}

constexpr line_layout layout = make_line_layout();

// A line a time: its 20 bytes loaded alone, their digits looked up, put in place in one
// permutation of two registers, then stored with the fixed characters in 64 bytes and 4.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) char* format_full_lines_avx512(
    char* out, const unsigned char* bytes, std::size_t lines)
{
    // The sixteen digits in each 16-byte lane, where the lookups take them from.
    static constexpr char lane_digits[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    const __m512i digits = _mm512_loadu_si512(lane_digits);
    const __m512i low_nibble = _mm512_set1_epi8(0x0F);
    const __m512i digit_index = _mm512_loadu_si512(layout.digit.data());
    const __m512i fixed = _mm512_loadu_si512(layout.fixed.data());
    constexpr __mmask64 line_bytes = (1ULL << bytes_per_line) - 1;
    constexpr std::size_t stored = 64;

    for (std::size_t line = 0; line < lines; ++line) {
        const __m512i value = _mm512_maskz_loadu_epi8(line_bytes, bytes + line * bytes_per_line);
        const __m512i high = _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(value, 4), low_nibble));
        const __m512i low = _mm512_shuffle_epi8(digits, _mm512_and_si512(value, low_nibble));
        const __m512i text = _mm512_mask_blend_epi8(layout.fixed_mask, _mm512_permutex2var_epi8(high, digit_index, low), fixed);
        _mm512_storeu_si512(out, text);
        std::memcpy(out + stored, continuation + (stored - group_size * bytes_per_line), full_line_length - stored);
        out += full_line_length;
    }
    return out;
}
// Where each group's high and low digits lie in a line's 60 characters of groups.
struct digit_places {
    std::array<unsigned char, 64> high{};
    std::array<unsigned char, 64> low{};
};

constexpr digit_places make_digit_places()
{
    digit_places places{};
    for (std::size_t group = 0; group < bytes_per_line; ++group) {
        places.high[group] = static_cast<unsigned char>(group_size * group);
        places.low[group] = static_cast<unsigned char>(group_size * group + 1);
    }
    return places;
}

constexpr digit_places digits_of_groups = make_digit_places();

constexpr std::size_t groups_text = group_size * bytes_per_line;
constexpr __mmask64 group_characters = (1ULL << groups_text) - 1;
constexpr __mmask64 group_bytes = (1ULL << bytes_per_line) - 1;

// A line's 60 characters of groups, in one register, into its 20 bytes: '0' to '9' give 0
// to 9, 'A' to 'F' and 'a' to 'f' 10 to 15 (the low four bits, plus 9 for letters), and two
// permutations gather each group's nibbles.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void store_groups_avx512(__m512i characters,
                                                                                 unsigned char* bytes)
{
    const __m512i letters = _mm512_and_si512(_mm512_srli_epi16(characters, 6), _mm512_set1_epi8(1));
    const __m512i nibbles = _mm512_add_epi8(_mm512_and_si512(characters, _mm512_set1_epi8(0x0F)),
                                            _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(letters, letters), _mm512_set1_epi8(9)));
    const __m512i high = _mm512_maskz_permutexvar_epi8(group_bytes, _mm512_loadu_si512(digits_of_groups.high.data()), nibbles);
    const __m512i low = _mm512_maskz_permutexvar_epi8(group_bytes, _mm512_loadu_si512(digits_of_groups.low.data()), nibbles);
    const __m512i values = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(high, 4), _mm512_set1_epi8(static_cast<char>(0xF0))), low);
    _mm512_mask_storeu_epi8(bytes, group_bytes, values);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void decode_full_lines_avx512(const unsigned char* groups,
                                                                                      std::size_t lines,
                                                                                      unsigned char* bytes)
{
    for (std::size_t line = 0; line < lines; ++line)
        store_groups_avx512(_mm512_maskz_loadu_epi8(group_characters, groups + line * full_line_length),
                            bytes + line * bytes_per_line);
}

// Commas and digits checked by masks before the groups are decoded.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool decode_groups_avx512(const unsigned char* text,
                                                                                  unsigned char* bytes)
{
    constexpr __mmask64 commas = group_characters & layout.fixed_mask;
    const __m512i characters = _mm512_maskz_loadu_epi8(group_characters, text);
    const __m512i small = _mm512_or_si512(characters, _mm512_set1_epi8(0x20));
    const __mmask64 digits =
        _mm512_cmp_epu8_mask(_mm512_sub_epi8(characters, _mm512_set1_epi8('0')), _mm512_set1_epi8(9), _MM_CMPINT_LE) |
        _mm512_cmp_epu8_mask(_mm512_sub_epi8(small, _mm512_set1_epi8('a')), _mm512_set1_epi8(5), _MM_CMPINT_LE);
    const __mmask64 found_commas = _mm512_cmpeq_epi8_mask(characters, _mm512_set1_epi8(','));
    if ((found_commas & group_characters) != commas || (digits & group_characters) != (group_characters & ~commas))
        return false;
    store_groups_avx512(characters, bytes);
    return true;
}
}  // namespace

extern const line_codec avx512_codec = {format_full_lines_avx512, decode_full_lines_avx512, decode_groups_avx512};

#endif
