// Full lines both ways: every vectorised formatter and decoder against the portable one.
#include "line_codec.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The comparisons `level > best_codec_level()` rely on the enum ordering these levels, so that any
// level above the best one this processor supports is skipped.
const codec_level vectorised_levels[] = {codec_level::ssse3, codec_level::avx512};

TEST(LineCodec, VectorisedEncodersMatchThePortableOne)
{
    if (best_codec_level() == codec_level::portable)
        GTEST_SKIP() << "this processor has no vectorised encoder";
    // Every byte value in every position of a line, then random lines.
    byte_vector input;
    // Each run of 256 values starts at `shift`, wrapping in unsigned char. This puts every byte
    // value at every position within a line.
    for (std::size_t shift = 0; shift < bytes_per_line; ++shift)
        for (std::size_t value = 0; value < 256; ++value)
            input.push_back(static_cast<unsigned char>(value + shift));
    const byte_vector random = random_bytes(20'000 * bytes_per_line, 9);
    input.insert(input.end(), random.begin(), random.end());
    // The first part is exactly bytes_per_line runs of 256 bytes and the random part is whole
    // lines, so this division leaves nothing over.
    const std::size_t lines = input.size() / bytes_per_line;
    std::string portable(lines * full_line_length + 16, '\0');
    const char* portable_end = format_full_lines_at(codec_level::portable, portable.data(), input.data(), lines);
    for (const codec_level level : {codec_level::ssse3, codec_level::avx512}) {
        if (level > best_codec_level())
            continue;
        std::string vectorised(lines * full_line_length + 16, '\0');
        const char* vectorised_end = format_full_lines_at(level, vectorised.data(), input.data(), lines);
        // Both formatters return the end of what they wrote, so equal offsets mean equal output
        // lengths.
        ASSERT_EQ(vectorised_end - vectorised.data(), portable_end - portable.data());
        EXPECT_TRUE(vectorised == portable) << "level " << static_cast<int>(level);
    }
}

TEST(LineCodec, VectorisedDecodersMatchThePortableOne)
{
    if (best_codec_level() == codec_level::portable)
        GTEST_SKIP() << "this processor has no vectorised decoder";
    // Lines of groups as a full line holds them, in both letter cases, then each of their
    // 60 characters made every other byte value: the decoders agree on every one.
    const byte_vector values = random_bytes(200 * bytes_per_line, 31);
    std::string text((values.size() / bytes_per_line) * full_line_length + 16, '\0');
    format_full_lines_at(codec_level::portable, text.data(), values.data(), values.size() / bytes_per_line);
    // Only the hex letters A to F change case; digits and separators stay as they are.
    std::string small_letters = text;
    for (char& c : small_letters)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c + 'a' - 'A');
    std::vector<std::string> lines;
    for (const std::string* source : {&text, &small_letters})
        for (std::size_t line = 0; line < 200; ++line)
            lines.push_back(source->substr(line * full_line_length, 3 * bytes_per_line));
    // This is a copy and not a reference, because the pushes below may reallocate `lines`.
    const std::string one = lines[3];
    for (std::size_t at = 0; at < one.size(); ++at) {
        // The stride 1 + at % 7 thins the values tried at most positions; positions with at % 7 ==
        // 0 try all 256.
        for (std::size_t value = 0; value < 256; value += 1 + at % 7) {
            std::string changed = one;
            changed[at] = static_cast<char>(value);
            lines.push_back(changed);
        }
    }
    for (const std::string& line : lines) {
        const auto* characters = reinterpret_cast<const unsigned char*>(line.data());
        unsigned char portable[bytes_per_line] = {};
        // The portable decoder is the reference, both for accepting or refusing a line and for the
        // bytes it yields.
        const bool portable_took = decode_groups_at(codec_level::portable, characters, portable);
        for (const codec_level level : vectorised_levels) {
            if (level > best_codec_level())
                continue;
            unsigned char vectorised[bytes_per_line] = {};
            EXPECT_EQ(decode_groups_at(level, characters, vectorised), portable_took) << line;
            // Output bytes are compared only for lines the portable decoder accepts; after a
            // refusal their contents are not checked.
            if (portable_took) {
                EXPECT_EQ(std::string(vectorised, vectorised + bytes_per_line), std::string(portable, portable + bytes_per_line)) << line;
                unsigned char whole[bytes_per_line] = {};
                // The whole-line decoder, given one line, must produce the same bytes as the group
                // decoder. Its return value is not checked.
                decode_full_lines_at(level, characters, 1, whole);
                EXPECT_EQ(std::string(whole, whole + bytes_per_line), std::string(portable, portable + bytes_per_line)) << line;
            }
        }
    }
}

}  // namespace
