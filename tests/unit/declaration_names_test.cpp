// The names of declarations copied together: each file's variable, over a table of file names;
// names made distinct in any letter case; and the comment line, held to glibc's own table of
// Windows-1252 and read back, by a reader written here and by the program's own, from generated
// names, also once saved in Windows-1252 and re-saved as an editor would; the lines that are no
// comment line; and the name of a pasted declaration's file.
#include "declaration_names.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <regex>

namespace {

std::string utf8_of(const std::u16string& text)
{
    std::string bytes;
    for_each_code_point(text, [&](std::uint32_t c) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return bytes;
}

// A text converted by glibc's iconv; false where a character has no place in `to`.
bool converted(const std::string& text, const char* from, const char* to, std::string& out)
{
    const iconv_t conversion = ::iconv_open(to, from);
    if (conversion == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    out.assign(4 * text.size() + 16, '\0');
    char* in_at = in.data();
    char* out_at = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    const bool whole = ::iconv(conversion, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(conversion);
    out.resize(out.size() - out_left);
    return whole;
}

// The test's own reader of a comment line, as a later feature would read it from pasted source
// (UTF-8, the line end left out): the name between the quotes, each <U+XXXX> its code point,
// as UTF-16 units. False for a line that is not a comment line of this form.
bool read_comment(const std::string& line, std::u16string& name)
{
    static const std::regex form("// Plomtrix : fichier \"([^\"]*)\"");
    std::smatch found;
    if (!std::regex_match(line, found, form))
        return false;
    const std::string inside = found[1];
    name.clear();
    for (std::size_t i = 0; i < inside.size();) {
        std::uint32_t c = 0;
        if (inside[i] == '<') {
            const std::size_t end = inside.find('>', i);
            if (end == std::string::npos || inside.compare(i, 3, "<U+") != 0)
                return false;
            c = static_cast<std::uint32_t>(std::stoul(inside.substr(i + 3, end - i - 3), nullptr, 16));
            i = end + 1;
        } else {
            // UTF-8
            const auto byte = static_cast<unsigned char>(inside[i]);
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            c = length == 1 ? byte : byte & (0xFFu >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(inside[i + k]) & 0x3Fu);
            i += length;
        }
        if (c >= 0x10000) {
            name += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            name += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            name += static_cast<char16_t>(c);
        }
    }
    return true;
}

std::string shown(const std::u16string& name)
{
    std::string text;
    for (const char16_t c : name) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
        text += unit;
    }
    return text;
}

TEST(DeclarationNames, AFilesVariableIsItsNameAsTheLanguageTakesOne)
{
    const struct {
        std::u16string file;
        const char* variable;
    } cases[] = {
        {u"icon.ico", "icon_ico"},
        {u"Logo.PNG", "Logo_PNG"},
        {u"données de l'été.bin", "donnees_de_l_ete_bin"},
        {u"ŒUVRE Straße Æsir.txt", "OEUVRE_Strasse_AEsir_txt"},
        {u"Þing ÿ ð Ø Ñ.bin", "THing_y_d_O_N_bin"},
        {u"Škoda žluť Ÿ.bin", "Skoda_zlu_Y_bin"},
        {u"a × b ÷ c.bin", "a_b_c_bin"},
        {u"icône—version 2.ico", "icone_version_2_ico"},
        {u"  ..x..  ", "x"},
        {u"_privé.bin", "_prive_bin"},
        {u"a__b", "a__b"},
        {u"2024 rapport.pdf", "fichier_2024_rapport_pdf"},
        {u"3D", "fichier_3D"},
        {u"fin", "fichier_fin"},
        {u"SI", "fichier_SI"},
        {u"Chaîne", "fichier_Chaine"},
        {u"Vrai", "fichier_Vrai"},
        {u"finale", "finale"},
        {u"日本語.txt", "txt"},
        {u"日本語", "fichier"},
        {u"emoji \U0001F600.bin", "emoji_bin"},
        {u"", "fichier"},
    };
    const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    for (const auto& c : cases) {
        const auto check_row = [&] {
            const std::string variable = variable_name_of(c.file);
            EXPECT_EQ(variable, c.variable);
            EXPECT_TRUE(std::regex_match(variable, identifier)) << variable;
        };
        SCOPED_TRACE(utf8_of(c.file));
        check_row();
    }
}

TEST(DeclarationNames, NamesAreMadeDistinctInAnyLetterCase)
{
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> distinct;
    } cases[] = {
        {{"icon_ico", "logo_png"}, {"icon_ico", "logo_png"}},
        {{"logo_png", "Logo_PNG", "LOGO_png"}, {"logo_png", "Logo_PNG_2", "LOGO_png_3"}},
        {{"a", "a_2", "a"}, {"a", "a_2", "a_3"}},
        {{"a", "a", "a_2"}, {"a", "a_2", "a_2_2"}},
        {{"x"}, {"x"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto check_row = [&] {
            std::vector<std::string> names = c.names;
            make_distinct(names);
            EXPECT_EQ(names, c.distinct);
        };
        SCOPED_TRACE(::testing::PrintToString(c.names));
        check_row();
    }
}

TEST(DeclarationNames, TheCommentLineSaysTheFilesName)
{
    const struct {
        std::u16string file;
        const char* line;  // UTF-8
    } cases[] = {
        {u"icon.ico", "// Plomtrix : fichier \"icon.ico\"\r\n"},
        {u"données de l'été.bin", "// Plomtrix : fichier \"données de l'été.bin\"\r\n"},
        {u"l’été — €5 œuvre™.bin", "// Plomtrix : fichier \"l’été — €5 œuvre™.bin\"\r\n"},
        {u"a\"b<c>d.bin", "// Plomtrix : fichier \"a<U+0022>b<U+003C>c<U+003E>d.bin\"\r\n"},
        {u"no\u00A0break\u00ADsoft", "// Plomtrix : fichier \"no<U+00A0>break<U+00AD>soft\"\r\n"},
        {u"tab\there\u007F\u0081\u0090", "// Plomtrix : fichier \"tab<U+0009>here<U+007F><U+0081><U+0090>\"\r\n"},
        {u"日本語.txt", "// Plomtrix : fichier \"<U+65E5><U+672C><U+8A9E>.txt\"\r\n"},
        {u"Łódź.png", "// Plomtrix : fichier \"<U+0141>ód<U+017A>.png\"\r\n"},
        {u"emoji \U0001F600.bin", "// Plomtrix : fichier \"emoji <U+1F600>.bin\"\r\n"},
        {std::u16string(u"lone ") + char16_t(0xD800) + u".bin", "// Plomtrix : fichier \"lone <U+D800>.bin\"\r\n"},
        {std::u16string(u"late ") + char16_t(0xDC01), "// Plomtrix : fichier \"late <U+DC01>\"\r\n"},
    };
    for (const auto& c : cases) {
        const auto check_row = [&] { EXPECT_EQ(utf8_of(origin_comment(c.file)), c.line); };
        SCOPED_TRACE(shown(c.file));
        check_row();
    }
}

TEST(DeclarationNames, TheCommentKeepsExactlyWhatWindows1252Prints)
{
    // glibc's table of Windows-1252, written apart from the rule: every character it encodes,
    // and only those, is given as itself, but for the name's marks and the invisible ones.
    int differences = 0;
    for (std::uint32_t c = 1; c < 0x10000 && differences < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string in_1252;
        const std::string character = utf8_of(std::u16string(1, static_cast<char16_t>(c)));
        const bool encoded = converted(character, "UTF-8", "CP1252", in_1252);
        const bool printed = encoded && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
        const bool marks = c == '"' || c == '<' || c == '>' || c == 0xA0 || c == 0xAD;
        if (kept_in_comment(c) != (printed && !marks)) {
            ADD_FAILURE() << "U+" << std::hex << c << (encoded ? " is" : " is not") << " in Windows-1252";
            ++differences;
        }
    }
}

TEST(DeclarationNames, TheFilesNameReadsBackExactlyFromTheComment)
{
    // Generated names of every kind of character, as pasted (UTF-8) and once the source is saved
    // in Windows-1252 and read again.
    std::mt19937 random(35);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {0x20, 0x7E},     {0x80, 0xFF},     {0x100, 0x17F},   {0x2000, 0x20FF},
        {0x3040, 0x30FF}, {0xD800, 0xDFFF}, {0xFFF0, 0xFFFF},
    };
    for (int round = 0; round < 2000; ++round) {
        std::u16string name;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const auto& range = ranges[random() % ranges.size()];
            name += static_cast<char16_t>(range.first + random() % (range.second - range.first + 1));
        }
        if (round % 7 == 0)
            name += u"\U0001F600";
        const auto check_row = [&] {
            std::string line = utf8_of(origin_comment(name));
            ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
            line.resize(line.size() - 2);
            std::u16string read;
            ASSERT_TRUE(read_comment(line, read)) << line;
            EXPECT_EQ(shown(read), shown(name)) << line;
            std::string saved, reread;
            ASSERT_TRUE(converted(line, "UTF-8", "CP1252", saved)) << line;
            ASSERT_TRUE(converted(saved, "CP1252", "UTF-8", reread));
            ASSERT_TRUE(read_comment(reread, read)) << reread;
            EXPECT_EQ(shown(read), shown(name)) << reread;
        };
        SCOPED_TRACE(shown(name));
        check_row();
        if (HasFailure())
            return;
    }
}

// Generated names of every kind of character the comment line keeps or writes as a code point.
std::vector<std::u16string> generated_names(std::uint32_t seed, int count)
{
    std::mt19937 random(seed);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {0x00, 0x1F},     {0x20, 0x7E},     {0x7F, 0xFF},     {0x100, 0x17F}, {0x2000, 0x20FF},
        {0x3040, 0x30FF}, {0xD800, 0xDFFF}, {0xFFF0, 0xFFFF},
    };
    std::vector<std::u16string> names;
    for (int round = 0; round < count; ++round) {
        std::u16string name;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const auto& range = ranges[random() % ranges.size()];
            name += static_cast<char16_t>(range.first + random() % (range.second - range.first + 1));
        }
        if (round % 5 == 0)
            name += u"\"<>\u00A0\u00AD";
        if (round % 7 == 0)
            name += u"\U0001F600";
        names.push_back(name);
    }
    return names;
}

TEST(DeclarationNames, TheProgramReadsTheFilesNameBackFromTheComment)
{
    // As pasted (UTF-8), saved in Windows-1252, and re-saved as an editor might (indented,
    // trailing spaces, spaces and tabs changed between the marks, the marks' letter case) or as
    // copied from a box's words. A line in Windows-1252 that is also valid UTF-8 (× and ¢ make
    // the Hebrew ע) is read as UTF-8, as names are: it is left out here. The clipboard's text is
    // Unicode, so never such a line.
    const auto re_saved = [](const std::string& line) {
        std::string out = line;
        out.replace(0, std::strlen("// Plomtrix : fichier \""), "\t  //PLOMTRIX\t:  Fichier\t\"");
        return "    " + out + " \t";
    };
    // A box's words, copied: the marks held together by no-break spaces (U+00A0 in UTF-8, A0 in
    // Windows-1252).
    const auto from_a_box = [](const std::string& line, const std::string& no_break) {
        std::string out = line;
        out.replace(0, std::strlen("// Plomtrix : fichier \""), "//" + no_break + "Plomtrix" + no_break + ":" + no_break + "fichier" + no_break + "\"");
        return out + no_break;
    };
    for (const std::u16string& name : generated_names(36, 3000)) {
        const auto check_row = [&] {
            std::string line = utf8_of(origin_comment(name));
            line.resize(line.size() - 2);
            std::string saved, as_utf16;
            ASSERT_TRUE(converted(line, "UTF-8", "CP1252", saved)) << line;
            std::vector<std::string> forms = {line, re_saved(line), from_a_box(line, "\xC2\xA0")};
            if (saved == line || !converted(saved, "UTF-8", "UTF-16LE", as_utf16))
                forms.insert(forms.end(), {saved, re_saved(saved), from_a_box(saved, "\xA0")});
            for (const std::string& form : forms) {
                std::u16string read;
                ASSERT_TRUE(origin_of_comment(form, read)) << form;
                EXPECT_EQ(shown(read), shown(name)) << form;
                // The test's own reader reads the same name from the line as written.
                std::u16string by_the_test;
                if (form == line && read_comment(form, by_the_test)) {
                    EXPECT_EQ(shown(by_the_test), shown(read));
                }
            }
        };
        SCOPED_TRACE(shown(name));
        check_row();
        if (HasFailure())
            return;
    }
}

TEST(DeclarationNames, ALineThatIsNoCommentLineGivesNoName)
{
    const char* const lines[] = {
        "",
        "// mon icône",
        "// Plomtrix : fichier icon.ico",
        "// Plomtrix : fichier \"icon.ico",
        "// Plomtrix : fichier \"icon.ico\" et plus",
        "// Plomtrix fichier \"icon.ico\"",
        "/ Plomtrix : fichier \"icon.ico\"",
        "x // Plomtrix : fichier \"icon.ico\"",
        "// Plomtrix : fichier \"a<b.bin\"",
        "// Plomtrix : fichier \"a>b.bin\"",
        "// Plomtrix : fichier \"a<U+41.bin\"",
        "// Plomtrix : fichier \"a<U+041>.bin\"",
        "// Plomtrix : fichier \"a<U+1234567>.bin\"",
        "// Plomtrix : fichier \"a<U+110000>.bin\"",
        "// Plomtrix : fichier \"a<V+0041>.bin\"",
        "// Plomtrix : fichier \"tab\there\"",
        "// Plomtrix : fichier \"no\xC2\xA0space\"",
        "// Plomtrix : fichier \"\xE6\x97\xA5.txt\"",
        "// Plomtrix : fichier \"\x81.txt\"",
    };
    for (const char* line : lines) {
        std::u16string name;
        EXPECT_FALSE(origin_of_comment(std::string(line), name)) << line;
    }
}

TEST(DeclarationNames, APastedDeclarationsFileIsItsCommentsNameOrItsVariables)
{
    const struct {
        const char* what;
        std::string comment;
        std::string variable;
        std::u16string file;
        bool from_comment;
    } cases[] = {
        {"its comment line's name", "// Plomtrix : fichier \"données.bin\"", "donnees_bin", u"données.bin", true},
        {"a code point", "// Plomtrix : fichier \"<U+65E5>.txt\"", "txt", u"日.txt", true},
        {"in Windows-1252", "// Plomtrix : fichier \"donn\xE9" "es.bin\"", "donnees_bin", u"données.bin", true},
        {"no comment line", "", "code_binaire_texte", u"code_binaire_texte.bin", false},
        {"a comment of the user's own", "// mon icône", "icone", u"icone.bin", false},
        {"an accented variable in UTF-8", "", "ic\xC3\xB4ne", u"icône.bin", false},
        {"an accented variable in Windows-1252", "", "ic\xF4ne", u"icône.bin", false},
        {"a name that is no file's, as given", "// Plomtrix : fichier \"..\\x.bin\"", "x", u"..\\x.bin", true},
    };
    for (const auto& c : cases) {
        const auto check_row = [&] {
            bool from_comment = !c.from_comment;
            EXPECT_EQ(shown(pasted_file_name<char16_t>(c.comment, c.variable, from_comment)), shown(c.file));
            EXPECT_EQ(from_comment, c.from_comment);
        };
        SCOPED_TRACE(c.what);
        check_row();
    }
}

}  // namespace
