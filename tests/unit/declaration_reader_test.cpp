// Reading declarations back: every re-saved form gives the exact bytes; every malformed text
// is refused at its exact line and column; every declaration of a text read in turn, each
// with the comment line before it, a refused one stopping none of the others, and each
// written to a new file of its own, never over one there.
#include "declaration_format.h"
#include "declaration_reader.h"
#include "decoding.h"
#include "memory_source.h"
#include "line_codec.h"
#include "reading_in_memory.h"
#include "reference_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

// Replaces each occurrence of from with to, left to right; the next search starts just past the
// text put in, so a to that contains from is not replaced again: replaced("aXa", "a", "aa") gives
// "aaXaa".
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// UTF-8 text as UTF-16 with a byte-order mark; the texts here hold no character past U+FFFF.
std::string utf16(const std::string& utf8, bool big_endian)
{
    // The mark comes first, FE FF for big-endian and FF FE for little-endian, so the reader has to
    // tell the byte order from it.
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(utf8[at]); };
        const unsigned c = byte(i);
        unsigned code = c;
        std::size_t length = 1;
        // A lead byte of E0 or more starts a three-byte sequence and C0 or more a two-byte one;
        // anything lower is taken as one ASCII byte. For C3 AE: (0x03 << 6) | 0x2E gives the code
        // 0xEE.
        if (c >= 0xE0) {
            code = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0) {
            code = ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            length = 2;
        }
        // Each code unit is split into its two bytes and written high first for big-endian, low
        // first otherwise: 0xEE becomes EE 00 in little-endian.
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
        i += length;
    }
    return out;
}

// After the random_bytes run, each of the 256 byte values is appended in order, so the declaration
// holds every value a byte can take.
const byte_vector bytes = [] {
    byte_vector all = random_bytes(45, 12);
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<unsigned char>(value));
    return all;
}();
const byte_vector other_bytes = random_bytes(33, 13);
const std::string canonical = declaration_of(bytes);
// The converter's text writes the î of its keyword as the single byte EE; here it becomes the two
// UTF-8 bytes C3 AE. The hex literals are ASCII and do not change, so every encoding built from
// this must still decode to bytes.
const std::string as_utf8 = replaced(canonical, "\xEE", "\xC3\xAE");

std::string with_name(const std::string& declaration, const std::string& name)
{
    // Renames the variable by replacing the name the converter writes, wherever it appears.
    return replaced(declaration, "code_binaire_texte", name);
}

TEST(DeclarationReader, ReadsEveryReSavedForm)
{
    // Everything after the converter's first line, that is the literal lines alone, so other first
    // lines can be put in front of them.
    const std::string literals = canonical.substr(declaration_header.size());
    // An empty variable asks for the first declaration in the text; a name asks for the
    // declaration of that variable.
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
             // Adding 32 turns 'A' to 'F' into 'a' to 'f'. Quotes, commas, pluses, dots, digits
             // and line ends are left as they are.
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
        // The memory source hands the text over in pieces of 1 MiB, 7 bytes and 1 byte. The same
        // text is then read whole, cut at odd places, and cut inside every CR LF pair and
        // multi-byte character, and each way must give the same bytes.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
            const reading_in_memory read = read_in_memory(c.text, c.variable, piece);
            // On failure, the message shows the place of the refusal and what the reader expected
            // there.
            EXPECT_EQ(read.result, reading_result::decoded)
                << c.what << ": line " << read.report.place.line << ", column " << read.report.place.column << ": " << read.expected;
            EXPECT_TRUE(read.bytes == c.expected) << c.what << ", pieces of " << piece;
        }
        // The fuzz target's reference reads it too, the first declaration.
        if (c.variable.empty()) {
            const reference_reading reference = reference_read(c.text);
            EXPECT_TRUE(reference.accepted && reference.bytes == c.expected) << c.what << ", by the reference";
        }
    }
}

TEST(DeclarationReader, RefusesMalformedTextsWhereTheyGoWrong)
{
    // The shortest first line: variable x, and no spaces around the equals sign or the
    // continuation mark.
    const std::string header = "x est une cha\xEEne=...\r\n";
    const struct {
        const char* what;
        std::string text;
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
    // Each malformed text must be refused by both readers, and the reader must give the line and
    // column where it goes wrong. Columns start at 1: in "41,4,42" the second comma is at column
    // 6, where the second digit of the group 4 was expected.
    for (const auto& c : cases) {
        const reading_in_memory read = read_in_memory(c.text);
        EXPECT_FALSE(reference_read(c.text).accepted) << c.what << ", by the reference";
        EXPECT_EQ(read.result, reading_result::malformed) << c.what;
        EXPECT_EQ(read.report.place.line, c.line) << c.what;
        EXPECT_EQ(read.report.place.column, c.column) << c.what;
        EXPECT_EQ(read.expected, c.expected) << c.what;
    }
    // A variable asked for by name and not there is no declaration either.
    const reading_in_memory absent = read_in_memory(canonical, "autre");
    EXPECT_EQ(absent.result, reading_result::malformed);
    EXPECT_EQ(absent.report.place.line, 1 + bytes.size() / 20 + 1 + 1 + 1);
}

TEST(DeclarationReader, ConverterLinesWithAFaultGoTheLongWay)
{
    // A fault inside a long run of lines as the converter writes them is still found at
    // its place, whichever line it is in.
    const byte_vector input = random_bytes(20 * 5000, 14);
    const std::string text = declaration_of(input);
    for (const std::size_t line : {2u, 777u, 4001u}) {
        std::string broken = text;
        // Each line the converter writes is 68 characters long: a quote, 20 groups with their
        // commas, a quote, +, ..., CR and LF. Offset 10 of the line is column 11, the first digit
        // of the fourth group, so the 'x' is refused there.
        const std::size_t at = declaration_header.size() + (line - 2) * 68 + 10;
        broken[at] = 'x';
        const reading_in_memory read = read_in_memory(broken);
        EXPECT_EQ(read.result, reading_result::malformed) << line;
        EXPECT_EQ(read.report.place.line, line);
        EXPECT_EQ(read.report.place.column, 11u);
    }
    // The same text without the change must still give back the input, so the refusals above come
    // from the 'x' alone.
    EXPECT_TRUE(read_in_memory(text).bytes == input);
}

TEST(DeclarationReader, EveryCharacterOfAConverterLineIsChecked)
{
    // One character of a full line changed, on every line from the second to past the
    // first few blocks that are compared whole: refused at that very place, whether the
    // line was to be compared with others or read alone.
    const std::string text = declaration_of(random_bytes(20 * 200 + 7, 27));
    const struct {
        std::size_t column;
        char put;
        std::uint64_t refused_at;
        const char* expected;
    } changes[] = {
        {1, 'X', 1, "guillemet ouvrant attendu"},
        {1, ',', 1, "guillemet ouvrant attendu"},
        {1, '1', 1, "guillemet ouvrant attendu"},
        {1, ' ', 2, "guillemet ouvrant attendu"},
        {2, 'G', 2, "chiffre hexadecimal attendu"},
        {3, ',', 3, "second chiffre hexadecimal attendu"},
        {4, ';', 4, "virgule attendue"},
        {61, '4', 61, "virgule attendue"},
        {62, 'X', 62, "chiffre hexadecimal attendu"},
        {63, '-', 63, "+ ou fin de ligne attendu"},
        {66, ',', 66, "... attendu apres +"},
        {67, 'x', 67, "fin de ligne attendue apres ..."},
    };
    for (std::size_t line = 2; line <= 140; ++line) {
        for (const auto& change : changes) {
            std::string broken = text;
            // Offset of the changed character: the first line, then line - 2 full lines before
            // this one, then the column less one.
            broken[declaration_header.size() + (line - 2) * full_line_length + change.column - 1] = change.put;
            const reading_in_memory read = read_in_memory(broken);
            const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(change.column) +
                                      " made '" + change.put + "'";
            EXPECT_EQ(read.result, reading_result::malformed) << where;
            EXPECT_EQ(read.report.place.line, line) << where;
            EXPECT_EQ(read.report.place.column, change.refused_at) << where;
            EXPECT_EQ(read.expected, change.expected) << where;
        }
    }
}

TEST(DeclarationReader, RefusalsAfterRunsOfConverterLinesArePlacedExactly)
{
    for (const std::size_t lines : {1u, 7u, 8u, 9u, 24u, 25u, 100u, 1000u}) {
        // The full lines, each ending in a comma, then an empty literal: the string ends
        // with the last line's comma, column 61.
        const std::string full = declaration_of(random_bytes(20 * lines + 1, 28)).substr(0, declaration_header.size() + lines * full_line_length);
        const reading_in_memory trailing = read_in_memory(full + "\"\"\r\n");
        EXPECT_EQ(trailing.result, reading_result::malformed) << lines;
        EXPECT_EQ(trailing.report.place.line, 1 + lines) << lines;
        EXPECT_EQ(trailing.report.place.column, 61u) << lines;
        EXPECT_EQ(trailing.expected, "groupe de deux chiffres attendu apres la virgule") << lines;
        // A fault on the first line after them.
        const reading_in_memory faulty = read_in_memory(full + "\"4G\"\r\n");
        EXPECT_EQ(faulty.report.place.line, 2 + lines) << lines;
        EXPECT_EQ(faulty.report.place.column, 3u) << lines;
        EXPECT_EQ(faulty.expected, "second chiffre hexadecimal attendu") << lines;
    }
    // The comma of an indented first line is counted from where its literal starts.
    const std::string one_line = declaration_of(random_bytes(21, 29));
    // Three spaces before the first literal line move its last comma from column 61 to 64.
    const std::string indented = declaration_header + "   " + one_line.substr(declaration_header.size(), full_line_length) + "\"\"\r\n";
    const reading_in_memory read = read_in_memory(indented);
    EXPECT_EQ(read.report.place.line, 2u);
    EXPECT_EQ(read.report.place.column, 64u);
}

TEST(DeclarationReader, ConvertersOwnTextIsTakenInBulk)
{
    // Every full line, a block at a time; only the last line, which is not full, and the
    // full one that ends the input without a comma, a character at a time.
    for (const std::size_t count : {21u, 1'000u, 65'537u, 1'000'000u}) {
        const byte_vector input = random_bytes(count, 30);
        const reading_in_memory read = read_in_memory(declaration_of(input));
        EXPECT_TRUE(read.bytes == input) << count;
        // Every full line is taken in bulk except one that ends the input, as when count is a
        // multiple of 20. So 1000 bytes make 50 lines with 49 in bulk, and 65537 bytes make 3276
        // full lines, all in bulk, and a line of 17 groups.
        EXPECT_EQ(read.report.lines_in_bulk, count % 20 == 0 ? count / 20 - 1 : count / 20) << count;
    }
}

TEST(DeclarationReader, LinesThatDifferAreComparedInBlocksFewTimes)
{
    // However the lines differ from the converter's, the lines compared a block at a time,
    // in vain or not, are at most as many as the text has: the time stays linear.
    const byte_vector input = random_bytes(20 * 20'000 + 3, 36);
    const std::string own = declaration_of(input);
    // A fixed seed, so the random pattern of changed lines is the same on every run.
    std::mt19937 random(37);
    const struct {
        const char* what;
        std::function<bool(std::size_t)> changed;
    } patterns[] = {
        {"every other line", [](std::size_t line) { return line % 2 == 0; }},
        {"every third line", [](std::size_t line) { return line % 3 == 0; }},
        {"lines at random", [&random](std::size_t) { return random() % 2 == 0; }},
        {"every line", [](std::size_t) { return true; }},
    };
    for (const auto& pattern : patterns) {
        // A trailing space before the line end of the changed lines.
        std::string text;
        std::size_t line = 1;
        for (std::size_t at = 0; at < own.size();) {
            const std::size_t end = own.find("\r\n", at);
            text += own.substr(at, end - at);
            if (line > 1 && pattern.changed(line))
                text += ' ';
            text += "\r\n";
            at = end + 2;
            ++line;
        }
        const reading_in_memory read = read_in_memory(text);
        EXPECT_TRUE(read.bytes == input) << pattern.what;
        // After the loop, line is one past the number of lines in the text, so this bounds the
        // comparisons by the text's line count, whatever the pattern.
        EXPECT_LE(read.report.lines_compared, line) << pattern.what;
    }
}

TEST(DeclarationReader, NamesMatchInAnyLetterCaseAccentsIncluded)
{
    const std::string body = declaration_of(bytes).substr(declaration_header.size());
    // Builds a declaration with the keyword written without its accent and the given name in front
    // of the converter's literal lines.
    const auto declaration = [&](const std::string& name) { return name + " est une chaine=...\r\n" + body; };
    const struct {
        const char* what;
        std::string text;
        std::string asked;
        bool found;
    } cases[] = {
        {"Windows-1252 capitals, asked in UTF-8 small letters", declaration("DONN\xC9" "ES"), "donn\xC3\xA9" "es", true},
        {"Windows-1252 capitals, asked in Windows-1252 small letters", declaration("DONN\xC9" "ES"), "donn\xE9" "es", true},
        {"UTF-8 small letters, asked in UTF-8 capitals", declaration("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89", true},
        {"UTF-16 little-endian", utf16(declaration("\xC5\x92UVRE"), false), "\xC5\x93uvre", true},
        {"UTF-16 big-endian", utf16(declaration("\xC3\x87" "A"), true), "\xC3\xA7" "a", true},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + declaration("\xC3\x85SA"), "\xC3\xA5sa", true},
        {"Windows-1252's own letters past Latin-1", declaration("\x8A\x8E\x8C\x9F"), "\xC5\xA1\xC5\xBE\xC5\x93\xC3\xBF", true},
        {"Latin Extended-A", declaration("\xC4\xB0\xC5\x81\xC5\xB9"), "i\xC5\x82\xC5\xBA", true},
        {"Latin Extended-B", declaration("\xC6\x8F\xC7\x84"), "\xC9\x99\xC7\x86", true},
        {"Latin Extended Additional", declaration("\xE1\xBA\xA0\xE1\xBB\xB8"), "\xE1\xBA\xA1\xE1\xBB\xB9", true},
        {"an accent is no other letter", declaration("DONNEES"), "donn\xC3\xA9" "es", false},
        {"a longer name is another", declaration("donn\xC3\xA9" "es2"), "donn\xC3\xA9" "es", false},
    };
    for (const auto& c : cases) {
        const reading_in_memory read = read_in_memory(c.text, c.asked);
        EXPECT_EQ(read.result, c.found ? reading_result::decoded : reading_result::malformed) << c.what;
        // The bytes are checked only when a match is expected; a missing name leaves nothing to
        // compare.
        if (c.found) {
            EXPECT_TRUE(read.bytes == bytes) << c.what;
        }
    }
}

TEST(DeclarationReader, FindingANameTakesWorkBoundedByTheText)
{
    // Many lines that declare names sharing the wanted one's start, none of them it: each of
    // the text's names is compared only as far as it goes, so that the characters compared
    // stay within the text's size, however long the wanted name.
    for (const std::size_t wanted_length : {std::size_t{1}, std::size_t{1} << 10, std::size_t{16} << 10,
                                            std::size_t{128} << 10}) {
        // Every name in the text is all a's or all A's, so each shares the start of the wanted
        // name and none is equal to it, because of the final b.
        const std::string wanted = std::string(wanted_length, 'a') + "b";
        std::string text;
        for (std::size_t line = 0; line < 2'000; ++line)
            text += std::string(1 + line % 4'000, line % 2 == 0 ? 'a' : 'A') + " est une chaine=...\n\"41\"\n";
        const reading_in_memory read = read_in_memory(text, wanted);
        EXPECT_EQ(read.result, reading_result::malformed) << wanted_length;
        // A count above zero shows that the comparisons are counted at all, so the upper bound
        // means something.
        EXPECT_GT(read.report.name_characters_compared, 0u) << wanted_length;
        EXPECT_LE(read.report.name_characters_compared, text.size()) << wanted_length;
    }
}

TEST(DeclarationReader, ByteOrderMarkIsNoPartOfTheName)
{
    // The name is at the very start of the text, right after any byte-order mark, so a mark read
    // as a character would break the match.
    const std::string text = "d\xC3\xA9" "clar\xC3\xA9" "e est une cha\xC3\xAEne=...\r\n\"41,42\"\r\n";
    for (const std::string& stored : {"\xEF\xBB\xBF" + text, utf16(text, false), utf16(text, true)}) {
        const reading_in_memory read = read_in_memory(stored, "D\xC3\x89" "CLAR\xC3\x89" "E");
        EXPECT_EQ(read.result, reading_result::decoded);
        // The literal "41,42" gives the two bytes 0x41 and 0x42.
        EXPECT_TRUE(read.bytes == (byte_vector{0x41, 0x42}));
    }
}

TEST(DeclarationReader, TheTextsEndIsJustAfterItsLastCharacter)
{
    const struct {
        std::string text;
        std::uint64_t line;
        std::uint64_t column;
    } cases[] = {
        {"hello world", 1, 12},
        {"hello\r\nworld", 2, 6},
        {"h\xC3\xA9llo", 1, 6},
        {"line\n", 2, 1},
        {std::string(100'000, 'x'), 1, 100'001},
    };
    for (const auto& c : cases) {
        const reading_in_memory read = read_in_memory(c.text);
        // Only the first 20 characters go into the message, to keep the 100000-character row
        // short.
        EXPECT_EQ(read.result, reading_result::malformed) << c.text.substr(0, 20);
        EXPECT_EQ(read.report.place.line, c.line) << c.text.substr(0, 20);
        EXPECT_EQ(read.report.place.column, c.column) << c.text.substr(0, 20);
    }
}

// What reading every declaration of a text came to: the text's result, and each declaration's
// first line, what reading it came to, its refusal and its bytes.
struct every_declaration {
    // Stays input_failed unless read_every_declaration returns a result.
    reading_result result = reading_result::input_failed;
    reading_report report;
    struct one {
        std::uint64_t line;
        std::string variable;
        std::string comment_before;
        // Stays input_failed for a declaration whose end handler never runs.
        reading_result result = reading_result::input_failed;
        text_place place;
        std::string expected;
        byte_vector bytes;
    };
    // One entry per declaration whose first line was found, in the order of the text.
    std::vector<one> found;
};

every_declaration read_every(const std::string& text, std::size_t piece = std::size_t{1} << 20)
{
    every_declaration read;
    // Appends to the last declaration in found, so begin must have added it before any of its
    // bytes arrive. It returns true every time.
    const bytes_sink keep = [&read](const unsigned char* bytes, std::size_t size) {
        read.found.back().bytes.insert(read.found.back().bytes.end(), bytes, bytes + size);
        return true;
    };
    declaration_handlers handlers;
    // Adds a declaration with its first line, variable and comment line, and hands back the sink
    // that collects its bytes.
    handlers.begin = [&](const first_line_found& found) -> const bytes_sink* {
        read.found.push_back({found.line, found.variable, found.comment_before, {}, {}, {}, {}});
        return &keep;
    };
    // Records how the last declaration ended. Like the sink, it writes to the back of found, so
    // begin, the bytes and end must come in that order for each declaration.
    handlers.end = [&](reading_result result, const reading_report& report) {
        read.found.back().result = result;
        read.found.back().place = report.place;
        read.found.back().expected = report.expected;
    };
    // The source gives the text in pieces of piece bytes, 1 MiB by default.
    read.result = read_every_declaration(memory_source{text.data(), text.size(), piece}, handlers, read.report);
    return read;
}

const std::string comment_a = "// Plomtrix : fichier \"a.bin\"\r\n";
const std::string comment_b = "// Plomtrix : fichier \"b.bin\"\r\n";
const std::string declaration_a = with_name(canonical, "a_bin");
const std::string declaration_b = with_name(declaration_of(other_bytes), "b_bin");

TEST(DeclarationsOfAText, EachIsReadInTurnWithTheCommentLineBeforeIt)
{
    const std::string together = comment_a + declaration_a + comment_b + declaration_b;
    // Every line indented by a tab, as an editor re-indents pasted source.
    const auto indented = [](const std::string& text) {
        std::string out = "\t";
        for (std::size_t i = 0; i < text.size(); ++i)
            out += text[i] == '\n' && i + 1 < text.size() ? std::string("\n\t") : std::string(1, text[i]);
        return out;
    };
    // comment_before is compared with the comment line as it stands, without its line end.
    const std::string comment_a_text = "// Plomtrix : fichier \"a.bin\"";
    const std::string comment_b_text = "// Plomtrix : fichier \"b.bin\"";
    // lines_a is the number of LFs in declaration_a plus one. With a comment line before each
    // declaration, the second declaration's first line is lines_a + 2; with no comment lines it is
    // lines_a.
    const auto lines_a = 1 + static_cast<std::size_t>(std::count(declaration_a.begin(), declaration_a.end(), '\n'));
    const struct {
        const char* what;
        std::string text;
        // When code or another line stands between a comment line and the declaration, the line
        // before the declaration is what counts: a comment of the user's own is reported, and a
        // line of code gives an empty comment.
        std::vector<std::string> comments;  // each declaration's line before, as the text holds it
        std::uint64_t second_line;
    } cases[] = {
        {"as copied together", together, {comment_a_text, comment_b_text}, lines_a + 2},
        {"LF line ends", replaced(together, "\r\n", "\n"), {comment_a_text, comment_b_text}, lines_a + 2},
        {"re-indented", indented(together), {"\t" + comment_a_text, "\t" + comment_b_text}, lines_a + 2},
        {"in UTF-16, as the clipboard holds it", utf16(replaced(together, "\xEE", "\xC3\xAE"), false),
         {comment_a_text, comment_b_text}, lines_a + 2},
        {"source of the user's own around and between", "PROC Init()\r\n" + comment_a + declaration_a + "x = 1\r\n" +
             comment_b + declaration_b + "FIN\r\n",
         {comment_a_text, comment_b_text}, lines_a + 4},
        {"a comment of the user's own between the comment line and its declaration",
         comment_a + "// mon icône\r\n" + declaration_a + declaration_b, {"// mon icône", ""}, lines_a + 2},
        {"no comment lines", declaration_a + declaration_b, {"", ""}, lines_a},
        {"a line of code between the comment line and its declaration",
         comment_a + "x = 1\r\n" + declaration_a + declaration_b, {"", ""}, lines_a + 2},
    };
    for (const auto& c : cases) {
        // In a lambda, a failed ASSERT leaves only this row and the loop goes on to the others.
        const auto check_row = [&] {
            // Pieces of 7 bytes cut lines, CR LF pairs and UTF-16 code units between pieces.
            const every_declaration read = read_every(c.text, 7);
            ASSERT_EQ(read.result, reading_result::decoded);
            ASSERT_EQ(read.found.size(), 2u);
            EXPECT_EQ(read.found[0].variable, "a_bin");
            EXPECT_EQ(read.found[1].variable, "b_bin");
            EXPECT_EQ(read.found[0].comment_before, c.comments[0]);
            EXPECT_EQ(read.found[1].comment_before, c.comments[1]);
            EXPECT_EQ(read.found[1].line, c.second_line);
            for (const auto& one : read.found)
                EXPECT_EQ(one.result, reading_result::decoded);
            EXPECT_TRUE(read.found[0].bytes == bytes);
            EXPECT_TRUE(read.found[1].bytes == other_bytes);
        };
        // Puts the row's name in front of every failure reported while it runs.
        SCOPED_TRACE(c.what);
        check_row();
    }
}

TEST(DeclarationsOfAText, ARefusedOneStopsNoneOfTheOthers)
{
    // The first declaration's first literal line, of 20 groups, with its fourth comma gone.
    std::string fourth_comma_gone = declaration_a;
    fourth_comma_gone.erase(fourth_comma_gone.find("\r\n") + 2 + 12, 1);
    // The first declaration's first line with its line end, and none of its literals.
    const std::string first_line_a = declaration_a.substr(0, declaration_a.find("\r\n") + 2);
    const struct {
        const char* what;
        std::string text;
        std::size_t found;
        text_place place;   // of the first one's refusal
        const char* expected;
        bool second_read;
    } cases[] = {
        {"a comma gone", comment_a + fourth_comma_gone + comment_b + declaration_b, 2, {3, 13}, expected_comma, true},
        {"its literals gone: the next comment line and declaration right after its first line",
         comment_a + first_line_a + comment_b + declaration_b, 2, {3, 1}, expected_opening_quote, true},
        {"its literals gone: the next declaration right after its first line", first_line_a + declaration_b, 2,
         {2, 1}, expected_opening_quote, true},
        {"a first line after a literal, on its line, is no first line",
         first_line_a + "\"41\" " + declaration_b, 1, {2, 6}, expected_plus_or_line_end, false},
        {"cut after a comma, then the next one", first_line_a + "\"41,\"\r\n" + comment_b + declaration_b, 2, {2, 4},
         expected_group_after_comma, true},
    };
    for (const auto& c : cases) {
        const auto check_row = [&] {
            const every_declaration read = read_every(c.text);
            ASSERT_EQ(read.result, reading_result::decoded);
            ASSERT_EQ(read.found.size(), c.found);
            EXPECT_EQ(read.found[0].result, reading_result::malformed);
            EXPECT_EQ(read.found[0].place.line, c.place.line);
            EXPECT_EQ(read.found[0].place.column, c.place.column);
            EXPECT_EQ(read.found[0].expected, c.expected);
            if (c.second_read) {
                EXPECT_EQ(read.found[1].result, reading_result::decoded);
                EXPECT_EQ(read.found[1].variable, "b_bin");
                EXPECT_TRUE(read.found[1].bytes == other_bytes);
            }
        };
        SCOPED_TRACE(c.what);
        check_row();
    }
}

TEST(DeclarationsOfAText, NoDeclarationIsRefusedWhereTheTextEnds)
{
    const every_declaration read = read_every("bonjour\r\n// Plomtrix : fichier \"a.bin\"\r\nfin");
    EXPECT_EQ(read.result, reading_result::malformed);
    EXPECT_TRUE(read.report.declaration_missing);
    EXPECT_EQ(read.report.place.line, 3u);
    EXPECT_EQ(read.report.place.column, 4u);
    EXPECT_TRUE(read.found.empty());
}

TEST(DeclarationsOfAText, EachIsWrittenToANewFileNeverOverOneThere)
{
    temp_directory folder;
    // A file already in the folder, which the declaration named taken must not overwrite.
    write_file(folder.at("taken.bin"), std::string("an earlier file"));
    const std::string first = with_name(canonical, "first");
    const std::string before_broken = first + with_name(declaration_of(other_bytes), "taken") +
                                      with_name(declaration_of({0x41}), "left_out");
    // The broken declaration's literal "4G" is refused, and an empty line follows it. A second
    // declaration named first comes after it and finds its file already written.
    const std::string text = before_broken + "broken est une chaine=...\r\n\"4G\"\r\n\r\n" +
                             with_name(declaration_of({0x42}), "first") + with_name(declaration_of({}), "empty");
    std::vector<run_outcome> told;
    std::vector<std::uint64_t> refused_lines;
    // Each output is named after its variable. Returning false for left_out leaves that
    // declaration out, and tell is never called for it.
    const output_naming name_of = [&](const first_line_found& found, native_string& name) {
        name = folder.at(found.variable + ".bin");
        return found.variable != "left_out";
    };
    // Keeps every outcome in order and, for refused texts, the line of the refusal.
    const declaration_outcome tell = [&](run_outcome outcome, const reading_report& reading) {
        told.push_back(outcome);
        if (outcome == run_outcome::text_refused)
            refused_lines.push_back(reading.place.line);
    };
    reading_report reading;
    // decode_each still returns decoded although declarations were refused or found their file
    // taken.
    EXPECT_EQ(decode_each(memory_source{text.data(), text.size()}, name_of, tell, reading), reading_result::decoded);
    // The one left out is not told of; the second "first" finds the name taken by the first.
    EXPECT_EQ(told, (std::vector<run_outcome>{run_outcome::done, run_outcome::output_taken, run_outcome::text_refused,
                                              run_outcome::output_taken, run_outcome::done}));
    const auto lines_before = static_cast<std::uint64_t>(std::count(before_broken.begin(), before_broken.end(), '\n'));
    // broken's first line comes after the lines_before lines of the text before it, so its literal
    // "4G", where the refusal is, is on line lines_before + 2.
    EXPECT_EQ(refused_lines, (std::vector<std::uint64_t>{lines_before + 2}));
    // Nothing else left in the folder: no temporary file, no file of a refused declaration.
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"empty.bin", "first.bin", "taken.bin"}));
    // first.bin holds the first declaration named first; the later one with the byte 0x42 did not
    // replace it.
    EXPECT_EQ(read_file(folder.at("first.bin")), as_text(bytes));
    EXPECT_EQ(read_file(folder.at("taken.bin")), "an earlier file");
    // A declaration with no bytes still writes its file, and the file is empty.
    EXPECT_EQ(read_file(folder.at("empty.bin")), "");
}

}  // namespace
