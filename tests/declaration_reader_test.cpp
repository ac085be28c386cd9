// Reading declarations back: every re-saved form gives the exact bytes; every malformed text
// is refused at its exact line and column.
#include "declaration_format.h"
#include "declaration_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// What one reading gave: the reader's result, the bytes the sink received, and on refusal the
// line, column and expected text of the fault.
struct reading {
    reading_result result;
    byte_vector bytes;
    reading_error error;
};

// Reads `text`, handed over `piece` bytes a call at most, as a pipe or a slow file gives
// fewer bytes than asked.
reading read_text(const std::string& text, const std::string& variable = "", std::size_t piece = 1 << 20)
{
    reading read;
    std::size_t given = 0;
    read.result = read_string_declaration(
        [&](unsigned char* chunk, std::size_t size) {
            // The source hands over no more than the reader has room for, no more than `piece`,
            // and no more than what is left, then 0 once the text is used up: a 20-byte text read
            // in pieces of 7 comes as 7, 7, 6, then 0.
            const std::size_t count = std::min({size, piece, text.size() - given});
            std::memcpy(chunk, text.data() + given, count);
            given += count;
            return static_cast<std::int64_t>(count);
        },
        variable,
        [&read](const unsigned char* bytes, std::size_t size) {
            read.bytes.insert(read.bytes.end(), bytes, bytes + size);
            // Returning true lets the reader go on; each decoded chunk is appended in the order it
            // comes.
            return true;
        },
        read.error);
    return read;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains what it replaces
    // is not replaced again: in "a", replacing a by aa gives "aa", and the next search starts at
    // 2.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// UTF-8 text as UTF-16 with a byte-order mark; the texts here hold no character past U+FFFF.
std::string utf16(const std::string& utf8, bool big_endian)
{
    // The byte-order mark comes first, then each character as one 16-bit unit in the chosen order:
    // A (41) gives 41 00 little-endian, and the two bytes C3 AE give (0x03 << 6) | 0x2E = 0xEE,
    // written EE 00.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        std::size_t length = 1;
        // Lead bytes from E0 up are taken as three-byte sequences and those from C0 up as two-byte
        // ones; continuation bytes are not checked.
        if (c >= 0xE0) {
            code = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0) {
            code = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            length = 2;
        }
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
        i += length;
    }
    return out;
}

// 45 random bytes, then each value from 0 to 255 once: 301 bytes, so every hex pair appears,
// spread over 15 full lines of 20 and a last line of one byte.
const byte_vector bytes = [] {
    byte_vector all = random_bytes(45, 12);
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<unsigned char>(value));
    return all;
}();
const byte_vector other_bytes = random_bytes(33, 13);
const std::string canonical = declaration_of(bytes);
// Only the header holds the one-byte accent, since the literals hold only quotes, hex digits,
// commas and marks; replacing it by its two UTF-8 bytes turns the whole text into UTF-8.
const std::string as_utf8 = replaced(canonical, "\xEE", "\xC3\xAE");

std::string with_name(const std::string& declaration, const std::string& name)
{
    // Renames the variable in the header line, the only place its name appears.
    return replaced(declaration, "code_binaire_texte", name);
}

TEST(DeclarationReader, ReadsEveryReSavedForm)
{
    // Everything after the header: the quoted lines and the closing blank line.
    const std::string literals = canonical.substr(declaration_header.size());
    const struct {
        const char* what;
        std::string text;
        std::string variable;
        byte_vector expected;
    } cases[] = {
        {"the converter's own text", canonical, "", bytes},
        {"LF line ends", replaced(canonical, "\r\n", "\n"), "", bytes},
        {"UTF-8 without a byte-order mark", as_utf8, "", bytes},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + as_utf8, "", bytes},
        {"UTF-16 little-endian", utf16(as_utf8, false), "", bytes},
        {"UTF-16 big-endian", utf16(as_utf8, true), "", bytes},
        {"UTF-16 with LF line ends", utf16(replaced(as_utf8, "\r\n", "\n"), false), "", bytes},
        {"indented, spaces and tabs around the marks, trailing spaces",
         "  code_binaire_texte \t est  une\tcha\xEEne  =\t...  \r\n" +
             replaced(replaced(replaced(literals, "\r\n\"", "\r\n\t    \""), "\"+...", "\" \t+  ...  "), "\r\n", " \r\n"),
         "", bytes},
        {"keywords in upper case, no accent",
         replaced(canonical, "est une cha\xEEne", "EST Une CHAINE"), "", bytes},
        {"an upper-case accent, Windows-1252", replaced(canonical, "cha\xEEne", "CHA\xCENE"), "", bytes},
        {"an upper-case accent, UTF-8", replaced(canonical, "cha\xEEne", "CHA\xC3\x8ENE"), "", bytes},
        {"a renamed variable", with_name(canonical, "icone_appli"), "", bytes},
        {"the renamed variable asked for in another letter case", with_name(canonical, "icone_appli"), "ICONE_Appli", bytes},
        {"in the middle of other source lines",
         "// ressources\r\nPROCEDURE charge()\r\ns est une cha\xEEne = \"bonjour\"\r\nn est un entier = 3\r\n" + canonical +
             "RENVOYER n\r\n",
         "", bytes},
        {"lower-case hex digits", declaration_header + [&] {
             std::string lower = literals;
             // Only A to F change, and in the literals these letters appear only as hex digits.
             std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
             return lower;
         }(), "", bytes},
        {"every group on one line", declaration_header + "\"" + replaced(replaced(literals.substr(1), "\"+...\r\n\"", ""), "\"\r\n\r\n", "") + "\"\r\n", "", bytes},
        {"empty literals between lines", replaced(canonical, "\"+...\r\n\"", "\"+...\r\n\"\"+...\r\n\""), "", bytes},
        {"no line end after the last literal", canonical.substr(0, canonical.size() - 4), "", bytes},
        {"the first of two declarations", with_name(declaration_of(other_bytes), "premier") + with_name(canonical, "second"), "", other_bytes},
        {"the second of two declarations, by name", with_name(declaration_of(other_bytes), "premier") + with_name(canonical, "second"), "second", bytes},
        {"an empty declaration", declaration_of({}), "", {}},
    };
    for (const auto& c : cases) {
        // Each text is read whole and in pieces of 7 bytes, an odd size, so marks, groups, line
        // ends and UTF-16 units are split between reads.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
            // An unexpected refusal prints its place, so a failing case shows where the reader
            // stopped.
            const reading read = read_text(c.text, c.variable, piece);
            EXPECT_EQ(read.result, reading_result::decoded)
                << c.what << ": line " << read.error.line << ", column " << read.error.column << ": " << read.error.expected;
            EXPECT_TRUE(read.bytes == c.expected) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(DeclarationReader, RefusesMalformedTextsWhereTheyGoWrong)
{
    // A short variable name keeps the header line short; in most cases the fault is on the line
    // after the header.
    const std::string header = "x est une cha\xEEne=...\r\n";
    const struct {
        const char* what;
        std::string text;
        // Lines and columns count from 1, and columns count characters: in "41,4,42" the opening
        // quote is column 1, and the comma after the lone 4 is column 6, where a second digit was
        // expected.
        std::uint64_t line;
        std::uint64_t column;
        std::string expected;
    } cases[] = {
        {"a group of one digit", header + "\"41,4,42\"\r\n", 2, 6, "second chiffre hexadecimal attendu"},
        {"a group of three digits", header + "\"414,42\"\r\n", 2, 4, "virgule attendue"},
        {"a character that is no hex digit", header + "\"41,G2\"\r\n", 2, 5, "chiffre hexadecimal attendu"},
        {"a second character that is no hex digit", header + "\"41,2G\"\r\n", 2, 6, "second chiffre hexadecimal attendu"},
        {"a missing comma", header + "\"41 42\"\r\n", 2, 4, "virgule attendue"},
        {"a missing comma between literals", header + "\"41\"+...\r\n\"42\"\r\n", 3, 2, "virgule attendue"},
        {"a doubled comma", header + "\"41,,42\"\r\n", 2, 5, "chiffre hexadecimal attendu"},
        {"a leading comma", header + "\",41\"\r\n", 2, 2, "chiffre hexadecimal attendu"},
        {"a comma ending the string", header + "\"41,\"+...\r\n\"42,\"\r\n", 3, 4, "groupe de deux chiffres attendu apres la virgule"},
        {"a group split between literals", header + "\"4\"+...\r\n\"1\"\r\n", 2, 3, "second chiffre hexadecimal attendu"},
        {"something other than + after a literal", header + "\"41,\"-...\r\n\"42\"\r\n", 2, 6, "+ ou fin de ligne attendu"},
        {"+ without the continuation mark", header + "\"41,\"+..\r\n\"42\"\r\n", 2, 9, "... attendu apres +"},
        {"something after the continuation mark", header + "\"41,\"+... x\r\n\"42\"\r\n", 2, 11, "fin de ligne attendue apres ..."},
        {"two literals joined on one line", header + "\"41,\"+\"42\"\r\n", 2, 7, "... attendu apres +"},
        {"a literal left open", header + "\"41,42\r\n", 2, 7, "guillemet fermant attendu"},
        {"a literal left open at the end", header + "\"41,42", 2, 7, "guillemet fermant attendu"},
        {"no literal after the first line", header, 2, 1, "guillemet ouvrant attendu"},
        {"a continuation line without its quotation mark", header + "\"41,\"+...\r\n42\"\r\n", 3, 1, "guillemet ouvrant attendu"},
        {"an empty line between literals", header + "\"41,\"+...\r\n\r\n\"42\"\r\n", 3, 1, "guillemet ouvrant attendu"},
        {"no declaration at all", "a\r\nb\r\n", 3, 1, "declaration \"nom est une chaine=...\" attendue"},
        {"an empty text", "", 1, 1, "declaration \"nom est une chaine=...\" attendue"},
        {"columns count characters, not bytes", "x est une cha\xC3\xAEne=...\n\t\"\xC3\xA9\"\n", 2, 3, "chiffre hexadecimal attendu"},
        {"columns count characters in UTF-16", utf16("x est une cha\xC3\xAEne=...\n\"41,\xC3\xA9\"\n", false), 2, 5, "chiffre hexadecimal attendu"},
    };
    // Whole reads only, so each expected place does not depend on how the text is handed over.
    for (const auto& c : cases) {
        const reading read = read_text(c.text);
        EXPECT_EQ(read.result, reading_result::malformed) << c.what;
        EXPECT_EQ(read.error.line, c.line) << c.what;
        EXPECT_EQ(read.error.column, c.column) << c.what;
        EXPECT_EQ(read.error.expected, c.expected) << c.what;
    }
    // A variable asked for by name and not there is no declaration either.
    const reading absent = read_text(canonical, "autre");
    EXPECT_EQ(absent.result, reading_result::malformed);
    EXPECT_EQ(absent.error.line, 1 + bytes.size() / 20 + 1 + 1 + 1);
}

TEST(DeclarationReader, ConverterLinesWithAFaultGoTheLongWay)
{
    // A fault inside a long run of lines as the converter writes them is still found at
    // its place, whichever line it is in.
    const byte_vector input = random_bytes(20 * 5000, 14);
    // 100,000 bytes: 5000 full lines of 20 after the header.
    const std::string text = declaration_of(input);
    for (const std::size_t line : {2u, 777u, 4001u}) {
        std::string broken = text;
        // A full line is 68 bytes: the opening quote, 20 groups of two digits and a comma, then
        // the closing quote, +... and CR LF. Offset 10 is the first digit of the fourth group,
        // column 11, and x is not a hex digit.
        const std::size_t at = declaration_header.size() + (line - 2) * 68 + 10;
        broken[at] = 'x';
        const reading read = read_text(broken);
        EXPECT_EQ(read.result, reading_result::malformed) << line;
        EXPECT_EQ(read.error.line, line);
        EXPECT_EQ(read.error.column, 11u);
    }
    // Unbroken, the same text gives the input back exactly.
    EXPECT_TRUE(read_text(text).bytes == input);
}

}  // namespace
