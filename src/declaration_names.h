// The declarations copied together, each with a name of its own: its variable, made from its
// file's name, and the comment line before it that says which file it came from; and, pasted
// back, the name of the file each is written to, read from that line. Plain text rules, kept
// apart from the clipboard so that they can be tested anywhere.
#pragma once

#include "name_matching.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

// The comment line before each declaration: `origin_comment_start`, the file's name, then
// `origin_comment_end`, as in
//     // Plomtrix : fichier "données de l'été.bin"
// The name is given exactly, so that it can be read back from pasted source: a character that
// Windows-1252 prints stands for itself, but for `"`, `<` and `>` (no Windows name holds them)
// and the no-break space and the soft hyphen (a reader could not tell them from a space or from
// nothing); any other is written <U+XXXX>, its code point in upper-case hex, four to six
// digits, as a character outside Windows-1252 would not survive a source saved in it. A
// surrogate that stands alone in the name, as a Windows name may hold one, is written as its
// own code point. So `"` ends the name, and `<` always begins a code point.
constexpr char origin_comment_start[] = "// Plomtrix : fichier \"";
constexpr char origin_comment_end[] = "\"\r\n";

// The prefix of a variable whose file's name would not make one by itself.
constexpr char variable_prefix[] = "fichier";

// The characters Windows-1252 gives its bytes 0x80 to 0x9F; 0 for the five it leaves unused.
constexpr std::uint32_t windows_1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The language's reserved words and type names, French and English, in lower case without
// accents: a variable may not take one as its name, in any letter case.
constexpr const char* reserved_words[] = {
    "a", "abstrait", "abstract", "alors", "and", "autre", "booleen", "boolean", "boucle", "break", "buffer",
    "caractere", "cas", "case", "chaine", "classe", "class", "constante", "constant", "continuer", "continue",
    "dans", "date", "dateheure", "datetime", "de", "des", "duree", "duration", "each", "else", "end", "entier",
    "erreur", "error", "est", "et", "exception", "externe", "external", "faux", "false", "fin", "for", "global",
    "goto", "heure", "if", "in", "int", "is", "local", "loop", "moi", "monetaire", "currency", "myself", "not",
    "nul", "null", "numerique", "numeric", "objet", "object", "on", "or", "other", "ou", "pas", "pour", "prive",
    "private", "procedure", "protege", "protected", "public", "quand", "real", "reel", "renvoyer", "result",
    "retour", "return", "selon", "si", "sinon", "sortir", "step", "string", "structure", "sur", "switch",
    "tableau", "array", "tantque", "then", "to", "tout", "toute", "true", "un", "une", "variant", "vrai", "when",
    "while"};

// Calls `each` with every character of a UTF-16 name in turn: a pair of surrogates gives one
// code point, a surrogate alone its own.
template <typename unit, typename each_function>
void for_each_code_point(const std::basic_string<unit>& name, each_function each)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<std::uint32_t>(name[i + 1]) : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            each(0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else {
            each(c);
        }
    }
}

// Whether the comment line gives the character `c` as itself.
constexpr bool kept_in_comment(std::uint32_t c)
{
    if (c == '"' || c == '<' || c == '>' || c == 0xA0 || c == 0xAD)
        return false;
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (const std::uint32_t high : windows_1252_high)
        if (high != 0 && c == high)
            return true;
    return false;
}

// The comment line, its line end included, for the file `file_name` (UTF-16).
template <typename unit>
std::basic_string<unit> origin_comment(const std::basic_string<unit>& file_name)
{
    const auto widened = [](const char* ascii) {
        return std::basic_string<unit>(ascii, ascii + std::char_traits<char>::length(ascii));
    };
    std::basic_string<unit> line = widened(origin_comment_start);
    for_each_code_point(file_name, [&](std::uint32_t c) {
        if (kept_in_comment(c)) {
            line += static_cast<unit>(c);
            return;
        }
        char code_point[16];
        std::snprintf(code_point, sizeof code_point, "<U+%04X>", static_cast<unsigned>(c));
        line += widened(code_point);
    });
    return line + widened(origin_comment_end);
}

// Appends the code point `c` to a UTF-16 name: a pair of surrogates past U+FFFF, a surrogate
// alone as itself.
template <typename unit>
void append_code_point(std::basic_string<unit>& name, std::uint32_t c)
{
    if (c < 0x10000) {
        name += static_cast<unit>(c);
        return;
    }
    name += static_cast<unit>(0xD800 + ((c - 0x10000) >> 10));
    name += static_cast<unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
}

// Reads the file's name (UTF-16) back from a comment line as pasted and re-saved, its line end
// left out, in UTF-8 or Windows-1252 (`characters_of`): spaces, tabs and no-break spaces may
// stand before it, after it and wherever `origin_comment_start` has a space, and its words may
// be in any letter case; but the name is read exactly as `origin_comment` writes it: a character it keeps stands
// for itself, <U+XXXX> (four to six hex digits, up to 10FFFF) for that code point, and anything
// else (a character it would have written as a code point, a "<" that begins none, a ">") makes
// it no such line. False for any other line.
template <typename unit>
bool origin_of_comment(const std::string& line, std::basic_string<unit>& name)
{
    const std::u32string text = characters_of(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    std::size_t at = 0;
    // A no-break space too: a box's words hold the line's marks together with it, and a
    // French word processor puts one before a colon.
    const auto skip_spaces = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == 0xA0))
            ++at;
    };
    const auto small = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    skip_spaces();
    for (const char* mark = origin_comment_start; *mark != '\0'; ++mark) {
        if (*mark == ' ') {
            skip_spaces();
            continue;
        }
        if (at == text.size() || small(text[at]) != small(static_cast<char32_t>(*mark)))
            return false;
        ++at;
    }
    const auto hex_value = [](char32_t c) -> int {
        return c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
               : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
               : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
                                      : -1;
    };
    name.clear();
    for (;;) {
        if (at == text.size())
            return false;
        char32_t c = text[at++];
        if (c == '"')
            break;
        if (c == '<') {
            if (text.compare(at, 2, U"U+") != 0)
                return false;
            at += 2;
            c = 0;
            std::size_t digits = 0;
            for (; digits < 6 && at < text.size() && hex_value(text[at]) >= 0; ++digits)
                c = c * 16 + static_cast<char32_t>(hex_value(text[at++]));
            if (digits < 4 || c > 0x10FFFF || at == text.size() || text[at++] != '>')
                return false;
        } else if (!kept_in_comment(c)) {
            return false;
        }
        append_code_point(name, c);
    }
    skip_spaces();
    return at == text.size();
}

// The extension of a pasted declaration's file named after its variable: a declaration may
// spell any bytes, and .bin says no more.
constexpr char variable_file_extension[] = ".bin";

// The name of the file a pasted declaration is written to (UTF-16): the one its comment line
// gives, when the line just before its first line (`comment_before`) is one; else its variable
// (as the text holds it, UTF-8 or Windows-1252) with `variable_file_extension`. `from_comment`
// says which.
template <typename unit>
std::basic_string<unit> pasted_file_name(const std::string& comment_before, const std::string& variable,
                                         bool& from_comment)
{
    std::basic_string<unit> name;
    from_comment = origin_of_comment(comment_before, name);
    if (from_comment)
        return name;
    name.clear();
    const std::string file = variable + variable_file_extension;
    for (const char32_t c : characters_of(reinterpret_cast<const unsigned char*>(file.data()), file.size()))
        append_code_point(name, c);
    return name;
}

// The ASCII letters a Latin letter of Windows-1252 is written with in a variable's name: the
// letter without its accent (é e, ß ss, Œ OE); empty for any other character.
inline const char* plain_letters(std::uint32_t c)
{
    // U+00C0 to U+00FF; × and ÷ are no letters.
    static const char* const latin_1[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};
    if (c >= 0xC0 && c <= 0xFF)
        return latin_1[c - 0xC0];
    switch (c) {
    case 0x0152:
        return "OE";
    case 0x0153:
        return "oe";
    case 0x0160:
        return "S";
    case 0x0161:
        return "s";
    case 0x017D:
        return "Z";
    case 0x017E:
        return "z";
    case 0x0178:
        return "Y";
    default:
        return "";
    }
}

inline std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The variable of a file's declaration copied with others, made from the file's name (UTF-16):
// ASCII letters, digits and underscores kept, each Latin letter of Windows-1252 written without
// its accent, and each run of other characters (spaces, dots, dashes, letters of other
// alphabets) made one underscore, none at either end: "données de l'été.bin" gives
// donnees_de_l_ete_bin. One that would be empty, start with a digit or be a reserved word gets
// the prefix: "2024.png" gives fichier_2024_png.
template <typename unit>
std::string variable_name_of(const std::basic_string<unit>& file_name)
{
    std::string name;
    bool separated = false;
    for_each_code_point(file_name, [&](std::uint32_t c) {
        const bool ascii = c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const char single[2] = {static_cast<char>(c), '\0'};
        const char* letters = ascii ? single : plain_letters(c);
        if (*letters == '\0') {
            separated = true;
            return;
        }
        if (separated && !name.empty())
            name += '_';
        separated = false;
        name += letters;
    });
    bool reserved = false;
    for (const char* word : reserved_words)
        reserved = reserved || lower_ascii(name) == word;
    if (name.empty())
        return variable_prefix;
    if (reserved || (name[0] >= '0' && name[0] <= '9'))
        return variable_prefix + ("_" + name);
    return name;
}

// Makes the names distinct as the language tells names apart, in any letter case: one that an
// earlier name has already gets "_2", or "_3", and so on, the first that no earlier one has.
inline void make_distinct(std::vector<std::string>& names)
{
    std::set<std::string> taken;
    for (std::string& name : names) {
        std::string chosen = name;
        for (unsigned number = 2; taken.count(lower_ascii(chosen)) > 0; ++number)
            chosen = name + "_" + std::to_string(number);
        taken.insert(lower_ascii(chosen));
        name = chosen;
    }
}
