// The declaration text, byte for byte, and its round trip through an independent decoder.
#include "declaration_decoder.h"
#include "literal_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// \xEE stays one byte in this narrow literal, so the header is 39 bytes including its CR LF.
const std::string header_line = "code_binaire_texte est une cha\xEEne=...\r\n";

// Gathers every block the writer hands over into one string. Returning true lets it go on.
std::string declaration_of(const byte_vector& bytes)
{
    std::string text;
    const bool written = write_string_declaration(
        [&text](const char* block, std::size_t size) {
            text.append(block, size);
            return true;
        },
        bytes.data(), bytes.size());
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_TRUE(written);
    return text;
}

byte_vector counting_bytes(std::size_t count)
{
    byte_vector bytes(count);
    // The cast wraps at 256, so 21 bytes run from 00 to 14 hex.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

// The format built the plain way: one byte at a time, a line counter, a comma test before
// the line test.
std::string plain_declaration(const byte_vector& bytes)
{
    std::string text = header_line + "\"";
    int on_line = 0;
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        char group[3];
        // A size of 3 fits two uppercase hex digits and the terminator.
        std::snprintf(group, sizeof group, "%02X", bytes[j]);
        text += group;
        // Because the comma comes first, a line's last byte keeps its comma before the break when
        // more bytes follow. For 21 bytes, byte 20 gives `13,"+...` and `14` then ends the text.
        // For exactly 20 bytes, the break is followed by an empty "" literal.
        if (j + 1 < bytes.size())
            text += ",";
        if (++on_line == 20) {
            text += "\"+...\r\n\"";
            on_line = 0;
        }
    }
    return text + "\"\r\n\r\n";
}

TEST(LiteralWriter, WritesExactBytes)
{
    const std::string groups_00_to_13 =
        "00,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13";
    const struct {
        const char* what;
        byte_vector input;
        std::string expected;
    } cases[] = {
        {"no bytes", {}, header_line + "\"\"\r\n\r\n"},
        {"one line feed", {0x0A}, header_line + "\"0A\"\r\n\r\n"},
        {"ABC", {0x41, 0x42, 0x43}, header_line + "\"41,42,43\"\r\n\r\n"},
        {"bytes 00 to 13", counting_bytes(20),
         header_line + "\"" + groups_00_to_13 + "\"+...\r\n\"\"\r\n\r\n"},
        {"bytes 00 to 14", counting_bytes(21),
         header_line + "\"" + groups_00_to_13 + ",\"+...\r\n\"14\"\r\n\r\n"},
        {"high bytes", {0x80, 0x9F, 0xA0, 0xFF},
         header_line + "\"80,9F,A0,FF\"\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(declaration_of(c.input), c.expected) << c.what;
}

TEST(LiteralWriter, HeaderIsSingleByteText)
{
    const std::string text = declaration_of({});
    // The header is spelled as byte values, so each of its characters must be exactly one byte of
    // output.
    const std::string expected_header = {
        0x63, 0x6F, 0x64, 0x65, 0x5F, 0x62, 0x69, 0x6E, 0x61, 0x69, 0x72, 0x65, 0x5F,
        0x74, 0x65, 0x78, 0x74, 0x65, 0x20, 0x65, 0x73, 0x74, 0x20, 0x75, 0x6E, 0x65,
        0x20, 0x63, 0x68, 0x61, static_cast<char>(0xEE), 0x6E, 0x65, 0x3D, 0x2E, 0x2E, 0x2E,
        0x0D, 0x0A};
    EXPECT_EQ(text.substr(0, expected_header.size()), expected_header);
}

TEST(LiteralWriter, MatchesPlainFormattingAroundLineBreaks)
{
    for (std::size_t count : {1u, 2u, 19u, 20u, 21u, 39u, 40u, 41u, 60u, 61u, 256u})
        EXPECT_EQ(declaration_of(counting_bytes(count)), plain_declaration(counting_bytes(count)))
            << count << " bytes";
}

TEST(LiteralWriter, EveryByteValueRoundTrips)
{
    const byte_vector all_values = counting_bytes(256);
    const std::string text = declaration_of(all_values);
    const decoded_declaration decoded = decode_declaration(text);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.bytes, all_values);
    // 256 is not a multiple of 20, so the last line holds 16 groups and ends in `,FE,FF"`.
    EXPECT_NE(text.find("\"00,01,"), std::string::npos);
    EXPECT_NE(text.find(",FE,FF\""), std::string::npos);
}

TEST(LiteralWriter, RandomInputsRoundTripWithExactLength)
{
    // Sizes around line breaks and around the writer's 256 KiB output blocks (77,100 bytes
    // of input fill the first one).
    const std::size_t sizes[] = {0, 1, 3, 19, 20, 21, 99, 100, 101, 999, 65'536, 77'099,
                                 77'100, 77'101, 77'120, 154'200, 1'000'000};
    // The seed changes with each size, so no two sizes share their bytes.
    std::uint32_t seed = 1;
    for (std::size_t count : sizes) {
        const byte_vector input = random_bytes(count, seed++);
        const std::string text = declaration_of(input);
        EXPECT_EQ(text.size(), declaration_length(count)) << count << " bytes";
        const decoded_declaration decoded = decode_declaration(text);
        EXPECT_EQ(decoded.error, "") << count << " bytes";
        EXPECT_TRUE(decoded.bytes == input) << count << " bytes";
        EXPECT_TRUE(text == plain_declaration(input)) << count << " bytes";
    }
}

TEST(LiteralWriter, LineCountAndLengthFollowTheFormula)
{
    for (std::size_t count = 0; count <= 100; ++count) {
        const std::string text = declaration_of(random_bytes(count, 7));
        // A 45-byte frame holds the header, the quote and the closing `"` CR LF CR LF. Each byte
        // adds 3 characters, less the last byte's missing comma, and each full line adds an
        // 8-character break. For 21 bytes that is 44 + 63 + 8 = 115.
        ASSERT_EQ(text.size(), count == 0 ? 45 : 44 + 3 * count + 8 * (count / 20)) << count;
        std::size_t line_ends = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++line_ends;
        // Line ends: one after the header, one per break, and two at the end.
        ASSERT_EQ(line_ends, 1 + count / 20 + 1 + 1) << count;
    }
}

TEST(LiteralWriter, StopsAtTheFirstFailedWrite)
{
    for (int failing_call : {1, 2, 5}) {
        int calls = 0;
        const byte_vector input = random_bytes(500'000, 3);
        // Call number failing_call is the first to return false. Requiring `calls` to equal it
        // shows the writer makes no call after a failure, and the 500,000 bytes produce enough
        // output for a fifth call.
        const bool written = write_string_declaration(
            [&](const char*, std::size_t) { return ++calls < failing_call; }, input.data(),
            input.size());
        EXPECT_FALSE(written) << "failing call " << failing_call;
        EXPECT_EQ(calls, failing_call);
    }
}

}  // namespace
