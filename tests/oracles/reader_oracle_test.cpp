// The decoder's reading held to the reference reader, written apart from it, over generated
// texts: a fault of each kind at each kind of place in every encoding, line end and spacing;
// converter lines changed a character at a time; every capital/small pair of the Latin blocks
// in a variable's name; near-miss first lines; lines around the first line's length limit
// anywhere in the text; UTF-16 texts of non-Latin characters. The real program is run on a
// text of each refusal and on a few it accepts.
#include "declaration_format.h"
#include "declaration_reader.h"
#include "latin_case_pairs.h"
#include "reading_in_memory.h"
#include "reference_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

namespace {

// ---- The decoder in process: its one call, in one place.

struct decoder_reading {
    // The result starts as input_failed, and check() treats every result other than decoded or
    // malformed as a disagreement. A reading left at this default therefore never passes for the
    // oracle's answer.
    reading_result result = reading_result::input_failed;
    byte_vector bytes;
    // Line and column matter only for a malformed result. They are compared field by field with
    // the oracle's place, so a refusal at the right message but the wrong place still counts as a
    // disagreement.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string expected;
    // Copied from the decoder's report so that ConverterLinesWithOneCharacterChanged can tell
    // whether the lines before its changed line went through bulk reading.
    std::uint64_t lines_in_bulk = 0;
};

// Runs read_in_memory once and flattens the reading into the fields the comparison uses. Each
// table therefore sees the decoder through this single call.
decoder_reading decoder_read(const std::string& text, const std::string& variable)
{
    const reading_in_memory read = read_in_memory(text, variable);
    return {read.result,
            read.bytes,
            read.report.place.line,
            read.report.place.column,
            read.expected,
            read.report.lines_in_bulk};
}

// ---- Comparing the two readings.

std::string python_bytes(const std::string& text)
{
    // Writes the bytes as a Python bytes literal, so a failure message can be pasted back and read
    // byte by byte. For example, the three bytes 'a', 0x01 and a quote come out as b'a\x01\''.
    static const char digits[] = "0123456789abcdef";
    std::string out = "b'";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The backslash and the quote are printable, so they are escaped before the printable
        // test. Otherwise they would be copied raw and end the literal too early.
        if (c == '\\' || c == '\'')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte >= 0x20 && byte < 0x7F)
            out += c;
        else
            out += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
    }
    return out + "'";
}

// A text short enough to read in a failure: its start and its end.
std::string shown(const std::string& text)
{
    // Texts up to 400 bytes are shown whole. A 1,000-byte text shows its first 200 bytes, "<600
    // bytes>" and its last 200 bytes, so the count always equals what was left out.
    if (text.size() <= 400)
        return python_bytes(text);
    return python_bytes(text.substr(0, 200)) + " + <" + std::to_string(text.size() - 400) + " bytes> + " +
           python_bytes(text.substr(text.size() - 200));
}

// Words the decoder's reading in the same form as the oracle's, so the two lines of a failure can
// be compared by eye.
std::string said(const decoder_reading& reading)
{
    switch (reading.result) {
    case reading_result::decoded:
        return "decodes " + std::to_string(reading.bytes.size()) + " bytes " + shown(as_text(reading.bytes));
    case reading_result::malformed:
        return "refuses at line " + std::to_string(reading.line) + " column " + std::to_string(reading.column) +
               ": " + reading.expected;
    // Covers input_failed and any other result. None of these can match the oracle, whose reading
    // is only ever accepted or refused.
    default:
        return "fails to read or write";
    }
}

// The oracle has no third outcome: it either accepts with bytes or refuses at a line, a column and
// a message.
std::string said(const reference_reading& reading)
{
    if (reading.accepted)
        return "decodes " + std::to_string(reading.bytes.size()) + " bytes " + shown(as_text(reading.bytes));
    return "refuses at line " + std::to_string(reading.line) + " column " + std::to_string(reading.column) + ": " +
           reading.expected;
}

// The cases of one table, compared one by one; the first disagreements shown in full.
class comparison {
public:
    // The verdict is given once, when the comparison goes out of scope at the end of a test, after
    // every case of its table. The printed count shows how many texts were tried even when all
    // agree.
    ~comparison()
    {
        std::cout << "[ compared ] " << cases_ << " generated texts, " << disagreements_ << " disagreements\n";
        EXPECT_EQ(disagreements_, 0u) << "of " << cases_ << " texts";
    }

    // Compares the text and returns what the decoder read.
    decoder_reading check(const std::string& label, const std::string& text, const std::string& variable = "")
    {
        // Each case runs both readers on the same text and variable. Their answers are then held
        // to one another, never to a value written in the test.
        ++cases_;
        const decoder_reading program = decoder_read(text, variable);
        const reference_reading oracle = reference_read(text, variable);
        // Records the oracle's outcome, not the decoder's, so outcomes() shows which refusals the
        // table's texts actually reach.
        outcomes_.insert(oracle.accepted ? "accepted" : oracle.expected);
        // A decoded text agrees only if the oracle accepted it with the same bytes. A malformed
        // text agrees only if the oracle refused it at the same line and column with the same
        // message. Any other decoder result never agrees.
        const bool same = program.result == reading_result::decoded
                              ? oracle.accepted && program.bytes == oracle.bytes
                              : program.result == reading_result::malformed && !oracle.accepted &&
                                    program.line == oracle.line && program.column == oracle.column &&
                                    program.expected == oracle.expected;
        // Every disagreement is counted, but only the first twelve are reported in full. This
        // keeps a broad failure from flooding the log while the destructor still gives the total.
        if (!same && ++disagreements_ <= shown_disagreements)
            ADD_FAILURE() << label << "\n  text " << shown(text) << "\n  variable " << python_bytes(variable)
                          << "\n  the decoder " << said(program) << "\n  the oracle  " << said(oracle);
        // Returned so that callers can act on the decoder's result, as the letter-pair test does,
        // or on its bulk count, as the converter-line test does.
        return program;
    }

    std::size_t cases() const { return cases_; }
    // What the oracle said of the texts: "accepted", or each refusal's message.
    const std::set<std::string>& outcomes() const { return outcomes_; }

private:
    static constexpr std::size_t shown_disagreements = 12;
    std::size_t cases_ = 0;
    std::size_t disagreements_ = 0;
    std::set<std::string> outcomes_;
};

// ---- Texts in each encoding.

enum class encoding { windows_1252, utf8, utf8_with_bom, utf16_le, utf16_be };
// Iteration order of the encoding tables. Each text is tried in every encoding that can hold it.
constexpr encoding every_encoding[] = {encoding::windows_1252, encoding::utf8, encoding::utf8_with_bom,
                                       encoding::utf16_le, encoding::utf16_be};

std::string name_of(encoding e)
{
    switch (e) {
    case encoding::windows_1252:
        return "Windows-1252";
    case encoding::utf8:
        return "UTF-8";
    case encoding::utf8_with_bom:
        return "UTF-8 with BOM";
    case encoding::utf16_le:
        return "UTF-16LE";
    case encoding::utf16_be:
        return "UTF-16BE";
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return "";
}

// The Windows-1252 byte of each character it has.
const std::map<char32_t, char>& windows_1252_bytes()
{
    // Built once by inverting windows_1252_character over all 256 bytes. If two bytes gave the
    // same character, the later byte would replace the earlier in the map.
    static const std::map<char32_t, char> bytes = [] {
        std::map<char32_t, char> table;
        for (unsigned byte = 0; byte < 256; ++byte)
            table[windows_1252_character(static_cast<unsigned char>(byte))] = static_cast<char>(byte);
        return table;
    }();
    return bytes;
}

bool in_windows_1252(char32_t c)
{
    // Characters below 0x80 are taken as themselves without the table. Anything else must be the
    // image of some Windows-1252 byte.
    return c < 0x80 || windows_1252_bytes().count(c) != 0;
}

char windows_1252_byte(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    const auto found = windows_1252_bytes().find(c);
    if (found != windows_1252_bytes().end())
        return found->second;
    // Records a failure instead of stopping, and writes '?' so the text keeps its length and the
    // test goes on.
    ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " has no Windows-1252 byte";
    return '?';
}

// Only Windows-1252 can lack a character. The UTF encodings here write any code point, lone
// surrogates included.
bool representable(const std::u32string& text, encoding e)
{
    return e != encoding::windows_1252 || std::all_of(text.begin(), text.end(), in_windows_1252);
}

// A surrogate code point gets its three bytes, which are no UTF-8.
void append_utf8(std::string& out, char32_t c)
{
    // The usual UTF-8 layouts by size of code point. For example, U+00E9 is below 0x800 and gives
    // 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9. A surrogate such as U+D800 is below 0x10000 and
    // gets 0xED 0xA0 0x80.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four bytes for everything at or above 0x10000; no upper bound on the code point is
        // checked here.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Splits one 16-bit unit into its two bytes and orders them by endianness. For example, 0x4E2D
// gives 2D 4E little-endian and 4E 2D big-endian.
void append_unit(std::string& out, char32_t unit, bool big_endian)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
}

// A surrogate code point gets its one unit: a lone surrogate.
void append_utf16(std::string& out, char32_t c, bool big_endian)
{
    // Code points below 0x10000, surrogates among them, go out as a single unit. This is how a
    // lone surrogate reaches the text.
    if (c < 0x10000) {
        append_unit(out, c, big_endian);
    } else {
        // A pair for code points above the Basic Multilingual Plane. For U+1F600, 0x1F600 −
        // 0x10000 = 0xF600; its top ten bits give 0xD800 + 0x3D = 0xD83D and its low ten give
        // 0xDC00 + 0x200 = 0xDE00.
        append_unit(out, 0xD800 + ((c - 0x10000) >> 10), big_endian);
        append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), big_endian);
    }
}

std::string encoded(const std::u32string& text, encoding e)
{
    std::string out;
    // Room for two bytes per character plus a byte order mark. UTF-8 characters longer than two
    // bytes let the string grow past this.
    out.reserve(text.size() * 2 + 3);
    switch (e) {
    case encoding::windows_1252:
        for (const char32_t c : text)
            out += windows_1252_byte(c);
        break;
    case encoding::utf8_with_bom:
        // The UTF-8 byte order mark, then the same bytes as plain UTF-8 through the fallthrough.
        // Windows-1252 texts get no mark at all.
        out = "\xEF\xBB\xBF";
        [[fallthrough]];
    case encoding::utf8:
        for (const char32_t c : text)
            append_utf8(out, c);
        break;
    case encoding::utf16_le:
    case encoding::utf16_be:
        // U+FEFF written in the text's own byte order, so each UTF-16 text announces its
        // endianness in its first two bytes.
        out = e == encoding::utf16_le ? "\xFF\xFE" : "\xFE\xFF";
        for (const char32_t c : text)
            append_utf16(out, c, e == encoding::utf16_be);
        break;
    }
    return out;
}

// One UTF-16 unit of a surrogate pair, alone: no string literal can hold one.
std::u32string lone_surrogate(char32_t unit)
{
    // Built as a one-character UTF-32 string, which encoded() then writes as a lone unit in UTF-16
    // or as three bytes in UTF-8.
    return std::u32string(1, unit);
}

// Four hex digits for the Basic Multilingual Plane and five above it. For example, U+1D4B3 starts
// at shift 16 and prints "U+1D4B3".
std::string code_point(char32_t c)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = c > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4)
        hex += digits[(c >> shift) & 15];
    return "U+" + hex;
}

// Each char becomes one code point, so only ASCII text comes through as the same characters.
std::u32string widened(const std::string& ascii)
{
    return std::u32string(ascii.begin(), ascii.end());
}

std::string utf8_of(const std::u32string& text)
{
    return encoded(text, encoding::utf8);
}

// ---- Lines written in a style.

enum class line_ends { crlf, lf, mixed };
constexpr line_ends every_line_end[] = {line_ends::crlf, line_ends::lf, line_ends::mixed};
// The order of these enumerators indexes the tables in name_of(style) and text_builder::add, so
// each list must follow it.
enum class spacing { none, spaces, tabs, indented, trailing };
constexpr spacing every_spacing[] = {spacing::none, spacing::spaces, spacing::tabs, spacing::indented,
                                     spacing::trailing};

// Defaults to CR LF with no spacing, the style of the tests that build texts without naming one.
struct style {
    line_ends ends = line_ends::crlf;
    spacing blanks = spacing::none;
};

std::string name_of(style s)
{
    static const char* const ends[] = {"CR LF", "LF", "mixed line ends"};
    static const char* const blanks[] = {"no spacing", "spaces", "tabs", "indented", "trailing blanks"};
    // Both arrays are indexed by the enumerator's value and so follow the declaration order of
    // line_ends and spacing.
    return std::string(ends[static_cast<int>(s.ends)]) + ", " + blanks[static_cast<int>(s.blanks)];
}

// Lines from patterns in which '^' stands for the line's indentation, '|' for the blanks
// between keywords, '~' for those around '=', '+' and '...' and '$' for trailing blanks.
class text_builder {
public:
    // A builder has one style for all its lines. Tests that try several styles build one text per
    // style.
    explicit text_builder(style s = {}) : style_(s) {}

    void line(const std::u32string& pattern)
    {
        // Under mixed line ends, lines with an even count so far end in CR LF and odd ones in LF.
        // So the first line gets CR LF, the second LF, the third CR LF again.
        add(pattern);
        text += style_.ends == line_ends::lf || (style_.ends == line_ends::mixed && lines_ % 2 == 1) ? U"\n" : U"\r\n";
        ++lines_;
    }

    // The text's last line, without a line end.
    void last(const std::u32string& pattern) { add(pattern); }

    // Lines exactly as given, line ends included.
    void exact(const std::u32string& lines)
    {
        text += lines;
        // Counting the LFs of exact lines keeps the mixed style's alternation in step with where
        // the text really is.
        lines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), U'\n'));
    }

    // Public so that callers can encode the finished text; nothing here ever clears it.
    std::u32string text;

private:
    void add(const std::u32string& pattern)
    {
        // One entry per spacing in enumerator order. Only the indented style indents and only the
        // trailing style adds trailing blanks. With spaces, for example, '|' becomes two spaces
        // and '~' one space.
        static const char32_t* const indentation[] = {U"", U"", U"", U"  \t ", U""};
        static const char32_t* const between[] = {U" ", U"  ", U"\t", U" ", U" "};
        static const char32_t* const around[] = {U"", U" ", U"\t", U"", U""};
        static const char32_t* const trailing[] = {U"", U"", U"", U"", U" \t "};
        const int blanks = static_cast<int>(style_.blanks);
        // Any character other than the four markers is copied as it stands, so literal quotes,
        // commas and letters pass through.
        for (const char32_t c : pattern) {
            if (c == U'^')
                text += indentation[blanks];
            else if (c == U'|')
                text += between[blanks];
            else if (c == U'~')
                text += around[blanks];
            else if (c == U'$')
                text += trailing[blanks];
            else
                text += c;
        }
    }

    style style_;
    std::size_t lines_ = 0;
};

// With no spacing this renders as "code_binaire_texte est une chaîne=...", since '|' is one space
// and '~' is empty in that style.
const std::u32string header = U"^code_binaire_texte|est|une|cha\u00EEne~=~...$";

// `count` lines exactly as the converter writes them, 20 groups each, all continued.
std::u32string converter_lines(std::size_t count, std::uint32_t seed)
{
    const std::size_t line_length = 68;  // '"', 20 groups and commas, '"+...', CR LF
    // One byte beyond count full lines, so the declaration runs past the lines taken and each
    // taken line is a continued one, as the comment above says.
    const std::string whole = declaration_of(random_bytes(count * 20 + 1, seed));
    // Drops the declaration's header by its byte size and keeps count lines of the assumed length.
    // The result is ASCII, so widening it keeps each character.
    return widened(whole.substr(declaration_header.size(), count * line_length));
}

// Splits on LF only, so a CR stays at the end of its piece. There is always at least one piece:
// "a\nb" gives "a" and "b", and "a\n" gives "a" and an empty last piece.
std::vector<std::u32string> split_lines(const std::u32string& lines)
{
    std::vector<std::u32string> split;
    std::size_t start = 0;
    for (std::size_t feed; (feed = lines.find(U'\n', start)) != std::u32string::npos; start = feed + 1)
        split.push_back(lines.substr(start, feed - start));
    split.push_back(lines.substr(start));
    return split;
}

// ---- The tables.

// Literal lines with a fault of each kind, and a few without, as patterns; '\n' between lines.
const std::u32string literal_faults[] = {
    // a group of one digit, or split between two literals
    U"^\"4\"$",
    U"^\"41,4,42\"$",
    U"^\"4\"~+~...$\n^\"1\"$",
    U"^\"4",
    // a group of three digits, a missing comma
    U"^\"414\"$",
    U"^\"41\"~+~...$\n^\"42\"$",
    U"^\"41 42\"$",
    U"^\"41\u00E9\"$",
    // no hex digit where a group starts, a doubled or leading comma
    U"^\"41,G2\"$",
    U"^\"g1\"$",
    U"^\"41,,42\"$",
    U"^\",41\"$",
    U"^\"41,\"~+~...$\n^\",42\"$",
    U"^\"41, 42\"$",
    // a comma ending the string
    U"^\"41,\"$",
    U"^\"41,\"~+~...$\n^\"\"$",
    // something other than '+' after a literal
    U"^\"41\"~x$",
    U"^\"41\"~;$",
    U"^\"41\"\"42\"$",
    // '+' without '...', something after '...'
    U"^\"41\"~+$",
    U"^\"41\"~+~..$",
    U"^\"41\"~+~..x$",
    U"^\"41\"~+~...~x$",
    U"^\"41\"~+~....$",
    U"^\"41\"~+~...",
    // a literal left open
    U"^\"41",
    U"^\"41,42",
    U"^\"41,",
    U"^\"",
    // no literal where one must come
    U"^$",
    U"^41\"$",
    U"^'41'$",
    U"^x|est|une|cha\u00EEne~=~...$",
    U"^\"41\"~+~...$\n^$",
    U"^\"41\"~+~...$",
    // read as they stand
    U"^\"41\"$",
    U"^\"41,42\"~+~...$\n^\"\"$",
    U"^\"\"$",
    U"^\"ab,Cd,eF\"$",
    U"^\"41\"~+~...$\n^\",42\"$",
};

// The order of these enumerators indexes the names in name_of(place).
enum class place { first_literal_line, after_converter_lines, past_a_buffer, large_line_number, text_end };

std::string name_of(place p)
{
    // Indexed by the place's value, so this list follows the enumerator order.
    static const char* const names[] = {"on the first literal line", "after converter lines",
                                        "after 64 KiB of converter lines", "at a large line number",
                                        "at the text's end"};
    return names[static_cast<int>(p)];
}

// The header, then the lines that `where` puts before the fault, the fault's lines, then
// either the text's end or a line that is no literal.
std::u32string text_with_fault(const std::u32string& fault, place where, style s, std::size_t run)
{
    // For a large line number, 66,000 empty lines come before the header, so the fault's line
    // numbers are all above 66,000.
    text_builder text(s);
    if (where == place::large_line_number)
        for (int blank = 0; blank < 66'000; ++blank)
            text.line(U"");
    text.line(header);
    // Converter lines come before the fault at every place except the first literal line and the
    // text's end. Their seed is the run itself, so each run length gets its own bytes.
    if (where != place::first_literal_line && where != place::text_end)
        text.exact(converter_lines(run, static_cast<std::uint32_t>(run)));
    const std::vector<std::u32string> lines = split_lines(fault);
    // Every fault line but the last gets a line end. The last either ends the text with none, or
    // is followed by "FIN()", a line that is no literal.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        text.line(lines[i]);
    if (where == place::text_end) {
        text.last(lines.back());
    } else {
        text.line(lines.back());
        text.line(U"FIN()");
    }
    return text.text;
}

TEST(ReaderOracle, AFaultOfEachKindAtEachPlaceInEveryEncodingLineEndAndSpacing)
{
    // One comparison for the whole table, so outcomes() gathers every refusal reached across all
    // faults, places, styles and encodings.
    comparison compared;
    std::size_t variety = 0;
    for (const std::u32string& fault : literal_faults)
        for (const place where : {place::first_literal_line, place::after_converter_lines, place::past_a_buffer,
                                  place::large_line_number, place::text_end})
            for (const line_ends ends : every_line_end)
                for (const spacing blanks : every_spacing) {
                    // The large texts in fewer styles: the place is what they try.
                    const bool large = where == place::past_a_buffer || where == place::large_line_number;
                    // Texts past a buffer or at a large line number are tried only with CR LF or
                    // LF and no spacing. The other styles are tried at the small places.
                    if (large && (blanks != spacing::none || ends == line_ends::mixed))
                        continue;
                    // Runs of different lengths, to meet the decoder's buffers anywhere: a few
                    // lines, or 64 KiB and up to 16 KiB more.
                    variety = (variety * 7 + 13) % 241;
                    // Past a buffer, the run is 964 to 1,204 lines. At a large line number it is
                    // 3. At the other places it is 1 to 60. The first literal line and the text's
                    // end ignore the run.
                    const std::size_t run = where == place::past_a_buffer ? 964 + variety
                                            : where == place::large_line_number ? 3
                                                                                : 1 + variety % 60;
                    const style s{ends, blanks};
                    const std::u32string text = text_with_fault(fault, where, s, run);
                    // Encodings that cannot hold the text are skipped, such as Windows-1252 with a
                    // character it lacks. The label starts with the fault's first line.
                    for (const encoding e : every_encoding)
                        if (representable(text, e))
                            compared.check(utf8_of(split_lines(fault).front()) + " " + name_of(where) + ", " +
                                               name_of(s) + ", " + name_of(e),
                                           encoded(text, e));
                }
    // The set must equal this list exactly: every refusal message is reached by some text, some
    // text is accepted, and no other outcome appears.
    EXPECT_EQ(compared.outcomes(),
              (std::set<std::string>{"accepted", refusal::opening_quote, refusal::closing_quote, refusal::hex_digit,
                                     refusal::second_hex_digit, refusal::comma, refusal::group_after_comma,
                                     refusal::plus_or_line_end, refusal::continuation,
                                     refusal::line_end_after_continuation}));
}

TEST(ReaderOracle, ConverterLinesWithOneCharacterChanged)
{
    // Each character of a line the decoder would take in bulk replaced, removed or doubled,
    // after runs that put the line anywhere in the decoder's buffers, 64 KiB apart included.
    comparison compared;
    // A single converter line from seed 99. Every character of it is edited in turn.
    const std::u32string line = converter_lines(1, 99);
    // Replacements of different kinds: a non-hex letter, a comma, a quote, blanks, '+', '.', an
    // accented and a CJK character, CR, LF and a hex digit.
    const std::u32string replacements = U"G,\" a+.\t\u00E9\r\n0\u4E2D";
    std::size_t bulk_read = 0;
    // Edits below the replacement count substitute a character. The next index removes the
    // character, and the one after doubles it.
    for (std::size_t at = 0; at < line.size(); ++at)
        for (std::size_t edit = 0; edit <= replacements.size() + 1; ++edit) {
            std::u32string changed = line;
            if (edit < replacements.size())
                changed[at] = replacements[edit];
            else if (edit == replacements.size())
                changed.erase(at, 1);
            else
                changed.insert(at, 1, changed[at]);
            // Only the first replacement and the removal are also tried after 962 and 963 lines.
            // This keeps the larger runs to a few edits per position.
            const bool near_buffer_end = edit == 0 || edit == replacements.size();
            // The short run is 40 to 89 lines and shifts with the position and the edit, so the
            // changed line lands at many offsets in the decoder's buffers.
            for (const std::size_t run : near_buffer_end ? std::vector<std::size_t>{40 + (at * 7 + edit) % 50, 962, 963}
                                                         : std::vector<std::size_t>{40 + (at * 7 + edit) % 50}) {
                text_builder text;
                text.line(header);
                // Converter lines seeded by the position, then the changed line, three more
                // converter lines and a closing literal. An unharmed declaration therefore ends
                // after "41".
                text.exact(converter_lines(run, static_cast<std::uint32_t>(at)) + changed +
                           converter_lines(3, 7));
                text.line(U"\"41\"");
                // Only three encodings, to keep the number of cases down; the others are tried in
                // the first table.
                for (const encoding e : {encoding::windows_1252, encoding::utf8, encoding::utf16_le})
                    if (representable(text.text, e) &&
                        compared.check("character " + std::to_string(at) + " changed to edit " + std::to_string(edit) +
                                           " after " + std::to_string(run) + " lines, " + name_of(e),
                                       encoded(text.text, e))
                                .lines_in_bulk >= run)
                        ++bulk_read;
            }
        }
    // The runs before the changed line went through the decoder's bulk reading.
    EXPECT_GT(bulk_read, compared.cases() / 2);
}

// A declaration of another variable, then the one named `name`, in a text of `e`.
std::string two_declarations(const std::u32string& name, encoding e)
{
    // Another variable's declaration comes first, so finding the named one requires skipping past
    // a declaration that does not match.
    text_builder text;
    text.line(U"PROCEDURE essai()");
    text.line(U"autre est une cha\u00EEne=...");
    text.line(U"\"00\"");
    text.line(name + U" est une cha\u00EEne=...");
    text.line(U"\"41,42\"");
    return encoded(text.text, e);
}

TEST(ReaderOracle, EveryCapitalAndSmallLetterPairInEveryEncoding)
{
    // Each letter in the text's name and the one it folds to in the variable, and the other
    // way round; the variable in UTF-8 and, where it can be, in Windows-1252. A different
    // letter is no match.
    comparison compared;
    std::size_t found = 0;
    for (const latin_case_pair& pair : latin_case_pairs)
        for (const bool letter_in_text : {true, false}) {
            // Both directions of each pair: the letter in the text with the folded letter asked
            // for, and the reverse.
            const char32_t in_text = letter_in_text ? pair.letter : pair.folded;
            const char32_t in_variable = letter_in_text ? pair.folded : pair.letter;
            // The letter sits between "n" and "m", so only the letter differs from the variable.
            const std::u32string name = U"n" + std::u32string(1, in_text) + U"m";
            std::vector<std::string> variables = {utf8_of(U"n" + std::u32string(1, in_variable) + U"m")};
            // A Windows-1252 copy of the variable is added only for non-ASCII letters it can hold.
            // For ASCII letters its bytes would equal the UTF-8 ones.
            if (in_windows_1252(in_variable) && in_variable >= 0x80)
                variables.push_back(encoded(U"n" + std::u32string(1, in_variable) + U"m", encoding::windows_1252));
            for (const encoding e : every_encoding)
                if (representable(name, e))
                    for (const std::string& variable : variables) {
                        const std::string label = code_point(in_text) + " in the text, " + code_point(in_variable) +
                                                  " in the variable, " + name_of(e);
                        // Counts the texts the decoder found by name; the total is printed at the
                        // end for a look at how many pairs matched.
                        if (compared.check(label, two_declarations(name, e), variable).result == reading_result::decoded)
                            ++found;
                        // The oracle itself must accept each pair, so the table cannot pass by
                        // both readers refusing every name alike.
                        EXPECT_TRUE(reference_read(two_declarations(name, e), variable).accepted) << label;
                        // The same text with a last letter that differs. This checks that folding
                        // does not let a different name through.
                        compared.check(label + ", another letter after it", two_declarations(name, e),
                                       utf8_of(U"n" + std::u32string(1, in_variable) + U"n"));
                    }
        }
    std::cout << "[ pairs    ] " << std::size(latin_case_pairs) << " pairs, " << found << " texts found by name\n";
}

TEST(ReaderOracle, NamesWithAccentsAndTheirOwnCaseRules)
{
    comparison compared;
    // Names in the text and the variable asked for, with accents, dotted and dotless I, sharp s,
    // long s, digraphs, signs that resemble letters, a length difference, CJK, a character above
    // the Basic Multilingual Plane and symbols that are no letters.
    const struct {
        std::u32string in_text;
        std::u32string variable;
    } names[] = {
        {U"DONN\u00C9ES", U"donn\u00E9es"}, {U"donn\u00E9es", U"DONN\u00C9ES"}, {U"donnees", U"donn\u00E9es"},
        {U"\u0130stanbul", U"istanbul"},    {U"Istanbul", U"\u0131stanbul"}, {U"\u0130stanbul", U"Istanbul"},
        {U"\u0130stanbul", U"\u0131stanbul"}, {U"STRA\u1E9EE", U"stra\u00DFe"}, {U"stra\u00DFe", U"STRA\u1E9EE"},
        {U"STRASSE", U"stra\u00DFe"},       {U"\u017Fein", U"SEIN"},          {U"\u017Fein", U"sein"},
        {U"\u01C4emal", U"\u01C6emal"},     {U"\u01C5emal", U"\u01C4EMAL"},   {U"\u1E9Bx", U"\u1E60X"},
        {U"\u1E9Bx", U"\u1E61x"},           {U"\u00B5s", U"\u039Cs"},         {U"\u0181x", U"\u0253x"},
        {U"K\u00E9lvin", U"\u212A\u00E9lvin"}, {U"\u00C5x", U"\u212Bx"},     {U"\u0178x", U"\u00FFX"},
        {U"\u0152UVRE", U"\u0153uvre"},     {U"\u0160I", U"\u0161i"},         {U"\u0191x", U"\u0192x"},
        {U"nom", U"no"},                    {U"no", U"nom"},                  {U"\u4E2D\u6587", U"\u4E2D\u6587"},
        {U"\U0001D4B3y", U"\U0001D4B3Y"},   {U"x_1", U"X_1"},                 {U"\u00D7x", U"\u00F7x"},
    };
    for (const auto& n : names)
        for (const encoding e : every_encoding)
            if (representable(n.in_text, e)) {
                const std::string label = utf8_of(n.in_text) + " asked as " + utf8_of(n.variable) + ", " + name_of(e);
                compared.check(label, two_declarations(n.in_text, e), utf8_of(n.variable));
                // A variable that Windows-1252 can hold is also given in Windows-1252 bytes, since
                // the variable's encoding is tried separately from the text's.
                if (representable(n.variable, encoding::windows_1252))
                    compared.check(label + ", the variable in Windows-1252", two_declarations(n.in_text, e),
                                   encoded(n.variable, encoding::windows_1252));
            }
    // Names and variables in bytes that are no UTF-8 where UTF-8 is expected, and the reverse.
    const struct {
        std::string text;
        std::string variable;
    } bytes[] = {
        {"donn\xC3\xA9" "es est une cha\xEEne=...\n\"41\"\n", "DONN\xC9" "ES"},
        {"DONN\xC9" "ES est une cha\xC3\xAEne=...\n\"41\"\n", "donn\xC3\xA9" "es"},
        {"\xEF\xBB\xBF" "DONN\xC9" "ES est une chaine=...\n\"41\"\n", "donn\xC3\xA9" "es"},
        {"donn\xC3\xA9\xE9 est une chaine=...\n\"41\"\n", "DONN\xC3\x89\xC3\x89"},
        {"x\xFF est une chaine=...\n\"41\"\n", "x\xC5\xB8"},
        {"x\xED\xA0\x80 est une chaine=...\n\"41\"\n", "x\xED\xA0\x80"},
        {"x\xC0\xAF est une chaine=...\n\"41\"\n", "X\xC3\x80\xC2\xAF"},
        {"x\xF0\x9F\x98\x80 est une chaine=...\n\"41\"\n", "X\xF0\x9F\x98\x80"},
    };
    // Each raw text is compared once as it stands, in no other encoding.
    for (const auto& b : bytes)
        compared.check("names in mixed encodings", b.text, b.variable);
}

TEST(ReaderOracle, NearMissFirstLines)
{
    // First lines that differ from a declaration by a letter, a blank, a case, a character that
    // looks like another, a missing or extra token, or an odd name.
    const std::u32string first_lines[] = {
        U"x est une cha\u00EEne=...", U"x est une chaine=...", U"X EST UNE CHA\u00CENE=...",
        U"x Est uNe ChAiNe=...", U"x est une CHAINE=...", U"x estune chaine=...", U"x est unechaine=...",
        U"xest une chaine=...", U"x est une chaine =...", U"x est une chaine= ...", U"x est une chaine = ... ",
        U"x est une chaine=..", U"x est une chaine=....", U"x est une chaine...", U"x est une chaine=... x",
        U"x est une chaine=...;", U"x est une chaines=...", U"x est une chane=...", U"x est une cha\u00EFne=...",
        U"x est un chaine=...", U"x et une chaine=...", U"x est une chaine=\u2026", U"x\u00A0est une chaine=...",
        U"x est\u00A0une chaine=...", U" est une chaine=...", U"est une chaine=...", U"1x est une chaine=...",
        U"_1 est une chaine=...", U"x1 est une chaine=...", U"\u00E9t\u00E9 est une chaine=...",
        U"\u4E2D\u6587 est une chaine=...", U"x.y est une chaine=...", U"x-y est une chaine=...",
        U"  \t x \t est \t une \t cha\u00EEne \t = \t ... \t ", U"x est une chaine=...\r", U"\"x\" est une chaine=...",
        U"x est une chaine=... \u00A0", U"x est une cha\u0131ne=...", U"x est une chaIne=...",
        U"x est une cha\u0130ne=...", U"x est une cha\u00CEne=...", U"x e\u017Ft une chaine=...",
        U"x est une chaine=...\v", U"x est une cha\u00EEne==...", U"x est une cha\u00EEne=...=...",
        U"x est une cha\u00EEne\t\t=\t\t...", U"x x est une chaine=...", U"x est une chaine est une chaine=...",
        U"x\rest une chaine=...", U"x est une cha\u00EEn=...", U"\U0001D4B3 est une chaine=...",
        U"\u00FF est une chaine=...", U"\u20AC est une chaine=...",
    };
    comparison compared;
    for (const std::u32string& first : first_lines)
        for (const line_ends ends : every_line_end)
            for (const bool text_ends_after_it : {false, true}) {
                text_builder text({ends, spacing::none});
                text.line(U"// before");
                // The candidate either ends the text without a line end, or is followed by a
                // literal and a second declaration of y. That second declaration lets a missed
                // first line still lead to a finding.
                if (text_ends_after_it) {
                    text.last(first);
                } else {
                    text.line(first);
                    text.line(U"\"41\"");
                    text.line(U"y est une chaine=...");
                    text.line(U"\"42\"");
                }
                for (const encoding e : every_encoding)
                    if (representable(text.text, e))
                        compared.check(utf8_of(first) + (text_ends_after_it ? ", the text's end" : "") + ", " +
                                           name_of({ends, spacing::none}) + ", " + name_of(e),
                                       encoded(text.text, e));
            }
    // The header's last line end: a CR alone, or nothing.
    for (const std::string end : {"", "\r", " ", "\r\r"})
        compared.check("the header at the text's end", "x est une cha\xEEne=..." + end);
}

// A first line of exactly `bytes` bytes in UTF-8, its CR counted and its LF not, made long
// by blanks or characters at `padding`.
enum class padding { indentation, after_name, around_equals, trailing, long_name, accented_name, cjk_name };

// The fixed part counts "x" as 1, the 15 characters of the keywords plus 1 for the second byte of
// 'î', 1 for '=', 3 for "...", and 1 for the CR. That is 22 with CR LF, so 4,096 bytes leave 4,074
// bytes of room.
std::u32string long_first_line(std::size_t bytes, padding where, bool crlf)
{
    const std::u32string keywords = U" est une cha\u00EEne";
    std::u32string name = U"x";
    std::u32string before, after_name, around, trailing;
    // "x", the keywords ('î' takes two bytes), "=", "..." and the CR.
    const std::size_t fixed = 1 + keywords.size() + 1 + 1 + 3 + (crlf ? 1 : 0);
    // Bytes must be at least the fixed part; the tests call it only near 4,096.
    const std::size_t room = bytes - fixed;
    switch (where) {
    case padding::indentation:
        before.assign(room, U' ');
        break;
    case padding::after_name:
        after_name.assign(room, U'\t');
        break;
    case padding::around_equals:
        // The room is shared around '='. With 4,073 bytes, each side gets 2,036 blanks and the one
        // left over goes to the trailing blanks.
        around.assign(room / 2, U' ');
        trailing.assign(room - room / 2 * 2, U' ');
        break;
    case padding::trailing:
        trailing.assign(room, U' ');
        break;
    case padding::long_name:
        name += std::u32string(room, U'a');
        break;
    case padding::accented_name:
        // 'é' takes two bytes in UTF-8, one in Windows-1252.
        name += std::u32string(room / 2, U'\u00E9') + std::u32string(room % 2, U'a');
        break;
    case padding::cjk_name:
        // '中' takes three bytes in UTF-8, two in UTF-16.
        name += std::u32string(room / 3, U'\u4E2D') + std::u32string(room % 3, U'a');
        break;
    }
    // The line ends with its CR but no LF. after_short_lines adds the LF, which together with the
    // CR makes the CR LF.
    return before + name + after_name + keywords + around + U"=" + around + U"..." + trailing + (crlf ? U"\r" : U"");
}

std::size_t utf8_length(const std::u32string& text)
{
    return utf8_of(text).size();
}

// `count` lines of 100 bytes each, line end included, then `line` and a literal.
std::u32string after_short_lines(std::size_t count, const std::u32string& line, bool crlf)
{
    // Each short line is 98 letters and CR LF, or 99 letters and LF, so 100 bytes. After 380
    // lines, the first line starts at byte 38,000.
    std::u32string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(crlf ? 98 : 99, U'a');
        text += crlf ? U"\r\n" : U"\n";
    }
    text += line;
    // LF after the first line whatever the style, so in the CR LF style it completes the CR that
    // long_first_line put there.
    text += U"\n\"41,42\"";
    text += crlf ? U"\r\n" : U"\n";
    return text;
}

TEST(ReaderOracle, FirstLinesAroundTheLengthLimitAnywhereInTheText)
{
    comparison compared;
    // A first line of 4,094 to 4,097 bytes, made long in each way, after 0 to 1,000 lines of
    // 100 bytes, in every encoding.
    for (const std::size_t bytes : {4094u, 4095u, 4096u, 4097u})
        for (const padding where : {padding::indentation, padding::after_name, padding::around_equals,
                                    padding::trailing, padding::long_name, padding::accented_name, padding::cjk_name})
            for (const bool crlf : {true, false}) {
                const std::u32string first = long_first_line(bytes, where, crlf);
                // Checks the padding arithmetic above, so a wrong count shows as a failure of its
                // own rather than as a shifted case.
                EXPECT_EQ(utf8_length(first), bytes);
                // Zero to 655 short lines put the first line at different offsets, up to 65,500
                // bytes into the text.
                for (const std::size_t before : {0u, 1u, 380u, 400u, 655u})
                    for (const encoding e : every_encoding) {
                        // Built per encoding although it does not depend on it; texts that
                        // Windows-1252 cannot hold, such as CJK names, are skipped.
                        const std::u32string text = after_short_lines(before, first, crlf);
                        if (representable(text, e))
                            compared.check(std::to_string(bytes) + "-byte first line padded in way " +
                                               std::to_string(static_cast<int>(where)) + " after " +
                                               std::to_string(before) + " lines, " + (crlf ? "CR LF, " : "LF, ") +
                                               name_of(e),
                                           encoded(text, e));
                    }
            }
    // A first line far over the limit at every place in the first 70 KB.
    for (std::size_t before = 0; before <= 700; ++before)
        compared.check("a first line with 8000 blanks after " + std::to_string(before) + " lines",
                       encoded(after_short_lines(before, U"x" + std::u32string(8000, U' ') + U" est une cha\u00EEne=...",
                                                 false),
                               encoding::windows_1252));
    // Long lines that are no first line, before one that is.
    for (const std::size_t length : {4095u, 4096u, 5000u, 70'000u})
        for (const encoding e : every_encoding) {
            // A long line of accented letters comes first, so the first line follows a line well
            // beyond the length limit.
            text_builder text;
            text.line(std::u32string(length, U'\u00E9'));
            text.line(U"x est une cha\u00EEne=...");
            text.line(U"\"41\"");
            compared.check("a line of " + std::to_string(length) + " accented letters first, " + name_of(e),
                           encoded(text.text, e));
        }
}

// Lines of CJK characters, `characters` in all, their lengths from 1 to 300.
std::u32string cjk_lines(std::size_t characters, std::uint32_t seed)
{
    // One random byte per character decides the limit on the current line. A byte of 6 gives 1 +
    // 2·100 = 201, so the line breaks once on_line passes 201.
    const byte_vector lengths = random_bytes(characters, seed);
    std::u32string text;
    std::size_t on_line = 0;
    for (std::size_t i = 0; i < characters; ++i) {
        // Stepping by 37 through 0x5000 code points from U+4E00 keeps every character between
        // U+4E00 and U+9DFF. Each takes one UTF-16 unit and three UTF-8 bytes.
        text += static_cast<char32_t>(0x4E00 + (i * 37) % 0x5000);
        if (++on_line > 1u + lengths[i] % 4 * 100u) {
            text += U"\r\n";
            on_line = 0;
        }
    }
    // The text always ends with CR LF, so whatever follows starts on a line of its own.
    return text + U"\r\n";
}

TEST(ReaderOracle, Utf16TextsOfNonLatinCharacters)
{
    comparison compared;
    // Tens of KiB of CJK characters before and after a declaration with each fault.
    for (const std::u32string& fault : literal_faults)
        for (const std::size_t characters : {100u, 20'000u, 40'000u})
            for (const bool at_text_end : {false, true}) {
                text_builder text;
                // The seed is the character count, so each size has its own line lengths.
                text.exact(cjk_lines(characters, static_cast<std::uint32_t>(characters)));
                // A declaration with a CJK name, so the name itself takes two bytes per character
                // in UTF-16.
                text.line(U"\u540D\u524D est une cha\u00EEne=...");
                const std::vector<std::u32string> lines = split_lines(fault);
                for (std::size_t i = 0; i + 1 < lines.size(); ++i)
                    text.line(lines[i]);
                if (at_text_end) {
                    text.last(lines.back());
                } else {
                    text.line(lines.back());
                    // After the fault's last line, more CJK lines with another seed. This text
                    // ends in CJK, not in a literal.
                    text.exact(cjk_lines(characters, 3));
                }
                // Only the UTF-16 encodings and UTF-8; Windows-1252 cannot hold the CJK lines.
                for (const encoding e : {encoding::utf16_le, encoding::utf16_be, encoding::utf8})
                    compared.check(utf8_of(lines.front()) + " after " + std::to_string(characters) +
                                       " CJK characters, " + name_of(e),
                                   encoded(text.text, e));
            }
    // No declaration: the place is after the last character, a surrogate pair counting one.
    const std::u32string last_lines[] = {U"",
                                         U"\u4E2D",
                                         U"\U0001F600\U0001F600x",
                                         lone_surrogate(0xD800) + U"x",
                                         U"x" + lone_surrogate(0xDC00),
                                         lone_surrogate(0xDC00) + lone_surrogate(0xD800),
                                         U"\r",
                                         U"\u4E2D\r"};
    // Each last line follows 20,000 CJK characters. The place reported must count a pair as one
    // character and a lone surrogate as one unit.
    for (const std::u32string& last : last_lines)
        for (const encoding e : {encoding::utf16_le, encoding::utf16_be})
            compared.check("no declaration, the last line " + std::to_string(last.size()) + " characters, " + name_of(e),
                           encoded(cjk_lines(20'000, 5) + last, e));
    // Names beyond the Basic Multilingual Plane, lone surrogates among the text.
    for (const encoding e : {encoding::utf16_le, encoding::utf16_be}) {
        text_builder text;
        // A line of lone surrogates that is no declaration, before the named declarations.
        text.line(lone_surrogate(0xD800) + lone_surrogate(0xD800) + U" lone " + lone_surrogate(0xDFFF) + U" surrogates");
        text.line(U"\U0001D4B3\U0001D4B4 est une cha\u00EEne=...");
        text.line(U"\"41\"");
        // A declaration whose name is one lone surrogate, between two well-formed ones.
        text.line(lone_surrogate(0xD800) + U" est une cha\u00EEne=...");
        text.line(U"\"42\"");
        text.line(U"\u540D est une cha\u00EEne=...");
        text.line(U"\"43\"");
        // The empty variable and the three names, one of which is the first character of a longer
        // name.
        for (const std::u32string variable : {U"", U"\U0001D4B3\U0001D4B4", U"\u540D", U"\U0001D4B3"})
            compared.check("surrogates, variable " + utf8_of(variable) + ", " + name_of(e), encoded(text.text, e),
                           utf8_of(variable));
    }
    // An odd last byte: after the declaration, within it, or where there is none.
    const std::u32string odd_endings[] = {
        U"x est une cha\u00EEne=...\r\n\"41\"\r\n", U"x est une cha\u00EEne=...\r\n\"41\"",
        U"x est une cha\u00EEne=...\r\n\"41", U"x est une cha\u00EEne=...\r\n\"41\"+...\r\n",
        U"x est une cha\u00EEne=...\r\n\"41\"+...", U"x est une cha\u00EEne=...\r\n", U"x est une cha\u00EEne=...",
        U"\u4E2D\u6587", U"",
    };
    for (const std::u32string& text : odd_endings)
        for (const encoding e : {encoding::utf16_le, encoding::utf16_be})
            for (const char odd : {'\0', 'A', '\n'}) {
                // Appending one byte gives an odd byte count. The odd byte is tried as a NUL, a
                // letter and an LF, each after a short text and after a long one.
                compared.check("an odd last byte after " + utf8_of(text) + ", " + name_of(e), encoded(text, e) + odd);
                compared.check("an odd last byte after CJK lines and " + utf8_of(text) + ", " + name_of(e),
                               encoded(cjk_lines(30'000, 9) + text, e) + odd);
            }
}

TEST(ReaderOracle, TheTextsEndCountedInCharactersWhateverItsBytes)
{
    // No declaration: the place is just after the last character. UTF-8 characters of one
    // to four bytes, bytes that are no UTF-8 (cut short, overlong, surrogates, beyond
    // U+10FFFF, no lead byte), Windows-1252 letters, a CR that no LF follows.
    comparison compared;
    // Last lines of one to four UTF-8 bytes, bytes cut short or invalid as UTF-8, Windows-1252
    // letters, and CRs no LF follows.
    const std::string last_lines[] = {
        "",         "a",        "\xC3\xA9",      "\xE4\xB8\xAD",     "\xF0\x9F\x98\x80", "\xC3",
        "\xE4\xB8", "\xF0\x9F\x98", "\xEF\xBB",      "\xC0\xAF",        "\xE0\x80\x80",     "\xED\xA0\x80",
        "\xF4\x90\x80\x80", "\xF8\x80\x80\x80\x80", "\xFF\xAA", "\xBD", "\xE9t\xE9", "\xC3\xA9\xE9",
        "\x80\x81\x8D\x9F", "\r",      "a\r",      "\xEF\xBB\xBF",
    };
    for (const std::string& last : last_lines)
        for (const std::string before : {"", "\xEF\xBB\xBF", "x = 1\r\n", "\xEF\xBB\xBFx = 1\n"})
            compared.check("no declaration, the last line " + python_bytes(last), before + last);
    // UTF-16: lone surrogates, a pair, the odd last byte after each.
    const std::string utf16_endings[] = {
        std::string("\x00\xD8", 2), std::string("\x00\xDC", 2), "\x3D\xD8\x00\xDE", std::string("\x00\xD8" "A", 3),
        std::string("\x00\xDC" "A", 3), "\x3D\xD8\x00\xDE" "A", "A", std::string("\x00\xD8\x00\xD8", 4),
        std::string("x\x00\x00\xD8" "A", 5),
    };
    for (const std::string& end : utf16_endings)
        for (const bool big_endian : {false, true}) {
            // A UTF-16LE BOM and "x" CR LF in 8 bytes, the length given because of the NULs. The
            // ending is then appended as raw bytes.
            std::string text = std::string("\xFF\xFE" "x\x00\r\x00\n\x00", 8) + end;
            // Swapping each byte pair turns the whole text, BOM included, into big-endian. A last
            // odd byte has no partner and stays as it is. In an 11-byte text, the loop swaps up to
            // bytes 8 and 9 and leaves byte 10.
            if (big_endian)
                for (std::size_t at = 0; at + 1 < text.size(); at += 2)
                    std::swap(text[at], text[at + 1]);
            compared.check("no declaration, UTF-16 ending in " + python_bytes(end) + (big_endian ? ", big-endian" : ""),
                           text);
        }
}

// ---- The real program.

class DecoderAgainstOracle : public folder_test {
protected:
    // Writes the text to source.txt and runs the program on it with the output name "back" and the
    // variable, if given, as a third argument.
    program_result decode(const std::string& text, const std::vector<std::string>& variable = {})
    {
        write_file(at("source.txt"), text);
        std::vector<std::string> arguments = {"source.txt", "back"};
        arguments.insert(arguments.end(), variable.begin(), variable.end());
        return run(arguments, decoder_under_test());
    }
};

// A declaration of x in Windows-1252, where 'î' is one byte, with CR LF. Without CR LF it is 20
// bytes, so the place just after it is column 21.
const std::string header_line = "x est une cha\xEEne=...\r\n";

TEST_F(DecoderAgainstOracle, PrintsEachRefusalWhereTheOracleSaysIt)
{
    // A first line of 8,000 bytes is no first line, wherever it falls.
    std::u32string long_header_text;
    for (int line = 0; line < 400; ++line)
        long_header_text += std::u32string(99, U'a') + U"\n";
    long_header_text += U"x" + std::u32string(8000, U' ') + U" est une cha\u00EEne=...\n\"41,42\"\n";
    // Each text with its variable and the place and message that both the oracle and the program
    // must give.
    const struct {
        std::string text;
        std::string variable;
        std::string place_and_message;
    } refusals[] = {
        {"PROCEDURE p()\r\nx = 1\r\n", "", "ligne 3 colonne 1 : declaration \"nom est une chaine=...\" attendue"},
        {header_line + "\"41\"\r\n", "y", "ligne 3 colonne 1 : declaration \"y est une chaine=...\" attendue"},
        {header_line + "\"41\"\r\n", "DONN\xC3\x89\x45S_\xC3\xA9t\xC3\xA9",
         "ligne 3 colonne 1 : declaration \"DONN\xC3\x89\x45S_\xC3\xA9t\xC3\xA9 est une chaine=...\" attendue"},
        {encoded(U"\u4E2D\u6587\r\n\U0001F600\u00E9", encoding::utf16_le), "",
         "ligne 2 colonne 3 : declaration \"nom est une chaine=...\" attendue"},
        {encoded(long_header_text, encoding::windows_1252), "",
         "ligne 403 colonne 1 : declaration \"nom est une chaine=...\" attendue"},
        // A first line that the text's end cuts before its line end announces a literal
        // that never comes.
        {"\r\n" + header_line.substr(0, header_line.size() - 2), "", "ligne 2 colonne 21 : guillemet ouvrant attendu"},
        {header_line + "\r\n\"41\"\r\n", "", "ligne 2 colonne 1 : guillemet ouvrant attendu"},
        {header_line + "  41\"\r\n", "", "ligne 2 colonne 3 : guillemet ouvrant attendu"},
        {header_line + "\"41,42\r\n", "", "ligne 2 colonne 7 : guillemet fermant attendu"},
        {header_line + "\"41,,42\"\r\n", "", "ligne 2 colonne 5 : chiffre hexadecimal attendu"},
        {header_line + "\",41\"\r\n", "", "ligne 2 colonne 2 : chiffre hexadecimal attendu"},
        {header_line + "\"41,\"+...\r\n\"4\"\r\n", "", "ligne 3 colonne 3 : second chiffre hexadecimal attendu"},
        {header_line + "\"414\"\r\n", "", "ligne 2 colonne 4 : virgule attendue"},
        {header_line + "\"41\"+...\r\n\"42\"\r\n", "", "ligne 3 colonne 2 : virgule attendue"},
        {header_line + "\"41,\"+...\r\n\"\"\r\n", "", "ligne 2 colonne 4 : groupe de deux chiffres attendu apres la virgule"},
        {header_line + "\"41\" ;\r\n", "", "ligne 2 colonne 6 : + ou fin de ligne attendu"},
        {header_line + "\"41\" + ..\r\n", "", "ligne 2 colonne 10 : ... attendu apres +"},
        {header_line + "\"41\"+... x\r\n", "", "ligne 2 colonne 10 : fin de ligne attendue apres ..."},
        {encoded(U"\u540D est une cha\u00EEne=...\n\t\"41\" + ... \u4E2D\n", encoding::utf16_be), "",
         "ligne 2 colonne 13 : fin de ligne attendue apres ..."},
    };
    // The oracle is held to the written message first, so a wrong expectation shows as the
    // oracle's failure rather than the program's.
    for (const auto& refusal : refusals) {
        const reference_reading oracle = reference_read(refusal.text, refusal.variable);
        EXPECT_EQ("ligne " + std::to_string(oracle.line) + " colonne " + std::to_string(oracle.column) + " : " +
                      oracle.expected,
                  refusal.place_and_message)
            << "the oracle, on " << shown(refusal.text);
        const program_result result =
            decode(refusal.text, refusal.variable.empty() ? std::vector<std::string>{} : std::vector<std::string>{refusal.variable});
        // A refusal exits with status 1, prints its place and message on the console, writes
        // nothing to the error stream and leaves no output file.
        EXPECT_EQ(result.status, 1) << shown(refusal.text);
        EXPECT_EQ(result.out, console_line("file <source.txt> " + refusal.place_and_message)) << shown(refusal.text);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), std::vector<std::string>{"source.txt"}) << shown(refusal.text);
        ::unlink((directory.path + "/back").c_str());
    }
}

TEST_F(DecoderAgainstOracle, WritesTheBytesTheOracleReads)
{
    // Accepted texts include a continuation line that starts with a comma, "\",Ff\"", read as 0x0A
    // then 0xFF. They also include an empty literal before a continued one, and a name in
    // Windows-1252 asked for in UTF-8.
    const struct {
        std::string text;
        std::string variable;
        std::string bytes;
    } accepted[] = {
        {abc_declaration(), "", "ABC"},
        {encoded(U"\u4E2D\n\t  x est une CHAINE = ...  \n\t\"0a\" + ...\n\t\",Ff\"\n", encoding::utf16_le), "",
         "\x0A\xFF"},
        {"autre est une cha\xEEne=...\n\"00\"\nDONN\xC9" "ES est une cha\xEEne=...\n\"44\"\n", "donn\xC3\xA9" "es", "D"},
        {encoded(U"\U0001D4B3 est une cha\u00EEne=...\r\n\"\"+...\r\n\"31\"", encoding::utf16_be), "", "1"},
        {"\xEF\xBB\xBF" "Donn\xC3\xA9" "es est une cha\xC3\xAEne=...\n\"7e\"\n", "DONN\xC9" "ES", "~"},
    };
    // The oracle must accept each text with the written bytes before the program is held to the
    // same bytes.
    for (const auto& a : accepted) {
        const reference_reading oracle = reference_read(a.text, a.variable);
        EXPECT_TRUE(oracle.accepted && as_text(oracle.bytes) == a.bytes) << "the oracle, on " << shown(a.text);
        const program_result result =
            decode(a.text, a.variable.empty() ? std::vector<std::string>{} : std::vector<std::string>{a.variable});
        // Success exits with status 0, prints nothing on either stream, and writes exactly the
        // expected bytes to back. The file is then removed for the next case.
        EXPECT_EQ(result.status, 0) << shown(a.text) << ": " << result.out;
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_TRUE(file_exists(directory.path + "/back") && read_file(directory.path + "/back") == a.bytes)
            << shown(a.text);
        ::unlink((directory.path + "/back").c_str());
    }
}

}  // namespace
