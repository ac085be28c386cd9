// The declaration text, byte for byte, and its round trip through an independent decoder.
#include "declaration_format.h"
#include "literal_writer.h"
#include "memory_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const std::string& header_line = declaration_header;

byte_vector counting_bytes(std::size_t count)
{
    byte_vector bytes(count);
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
        std::snprintf(group, sizeof group, "%02X", bytes[j]);
        text += group;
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
    const std::string expected_header = {
        0x63, 0x6F, 0x64, 0x65, 0x5F, 0x62, 0x69, 0x6E, 0x61, 0x69, 0x72, 0x65, 0x5F,
        0x74, 0x65, 0x78, 0x74, 0x65, 0x20, 0x65, 0x73, 0x74, 0x20, 0x75, 0x6E, 0x65,
        0x20, 0x63, 0x68, 0x61, static_cast<char>(0xEE), 0x6E, 0x65, 0x3D, 0x2E, 0x2E, 0x2E,
        0x0D, 0x0A};
    EXPECT_EQ(text.substr(0, expected_header.size()), expected_header);
}

TEST(LiteralWriter, EverySizeIsThePlainFormatRoundTrippedWithItsLengthAndLines)
{
    // Every size up to 100 bytes (line breaks and the empty literal of a multiple of 20),
    // every byte value, sizes around the writer's chunks of either size, a chunk plus and
    // minus one line and one byte, two chunks likewise; and chunks too small for the writer's
    // held line, which it makes two lines. The text is the plain format, of the formula's
    // length (which the writer's own length agrees with) and line count, and an independent
    // decoder reads the bytes back.
    std::vector<std::pair<byte_vector, std::size_t>> inputs;
    for (std::size_t count = 0; count <= 100; ++count)
        inputs.push_back({random_bytes(count, static_cast<std::uint32_t>(count)), chunk_bytes});
    inputs.push_back({counting_bytes(256), chunk_bytes});
    std::uint32_t seed = 1000;
    for (const std::size_t c : {chunk_bytes, large_chunk_bytes})
        for (const std::size_t count : {std::size_t{999}, std::size_t{65'536}, c - 20, c - 1, c, c + 1, c + 20,
                                        2 * c - 20, 2 * c - 1, 2 * c, 2 * c + 1, 2 * c + 20, std::size_t{1'000'000}})
            inputs.push_back({random_bytes(count, seed++), c});
    for (const std::size_t too_small : {std::size_t{1}, std::size_t{20}, std::size_t{25}})
        inputs.push_back({random_bytes(1'001, seed++), too_small});
    for (const auto& [input, chunk] : inputs) {
        const std::string where = std::to_string(input.size()) + " bytes in chunks of " + std::to_string(chunk);
        const std::string text = declaration_of(input, chunk);
        EXPECT_TRUE(text == plain_declaration(input)) << where;
        EXPECT_EQ(text.size(), input.empty() ? 45 : 44 + 3 * input.size() + 8 * (input.size() / 20)) << where;
        EXPECT_EQ(declaration_text_length(input.size()), text.size()) << where;
        std::size_t line_ends = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ++line_ends;
        EXPECT_EQ(line_ends, 1 + input.size() / 20 + 1 + 1) << where;
        const decoded_declaration decoded = decode_declaration(text);
        EXPECT_EQ(decoded.error, "") << where;
        EXPECT_TRUE(decoded.bytes == input) << where;
    }
}

TEST(LiteralWriter, StopsAtTheFirstFailedWrite)
{
    const byte_vector input = random_bytes(12 * chunk_bytes, 3);
    for (int failing_call : {1, 2, 4}) {
        int calls = 0;
        memory_source source{input.data(), input.size()};
        const conversion_result result = write_string_declaration(
            std::ref(source), [&](const char*, std::size_t) { return ++calls < failing_call; });
        EXPECT_EQ(result, conversion_result::output_failed) << "failing call " << failing_call;
        EXPECT_EQ(calls, failing_call);
        // Nothing is read ahead: a chunk read, a chunk written.
        EXPECT_EQ(source.calls, failing_call) << "failing call " << failing_call;
    }
}

TEST(LiteralWriter, StopsAtTheFirstFailedRead)
{
    const byte_vector input = random_bytes(4 * chunk_bytes, 4);
    for (int failing_call : {1, 2, 4}) {
        memory_source source{input.data(), input.size()};
        source.failing_call = failing_call;
        std::string text;
        const conversion_result result =
            write_string_declaration(std::ref(source), [&](const char* block, std::size_t size) {
                text.append(block, size);
                return true;
            });
        EXPECT_EQ(result, conversion_result::input_failed) << "failing call " << failing_call;
        EXPECT_EQ(source.calls, failing_call);
        // What was written is the start of the declaration and never its end.
        EXPECT_EQ(text.find("\"\r\n\r\n"), std::string::npos);
    }
}

}  // namespace
