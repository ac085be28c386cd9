// A declaration's first line: the name, "est une chaîne" in any letter case with or without
// the accent, "=", the continuation mark and nothing else, spaces and tabs between.
#include "first_line.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest line in which a declaration's first line is looked for.
constexpr std::size_t longest_first_line = 4096;

bool is_identifier_character(int c, bool first)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 ||
           (!first && c >= '0' && c <= '9');
}

int lower_ascii(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Matches a declaration's first line against the bytes of one line, its line end left out.
struct first_line_matcher {
    const unsigned char* text;
    std::size_t size;
    std::uint64_t& names_compared;
    std::size_t at = 0;
    std::size_t name_start = 0;
    std::size_t name_end = 0;

    int next() const { return at < size ? text[at] : -1; }
    void skip_spaces()
    {
        while (is_space(next()))
            ++at;
    }
    bool spaces_then(const char* word)
    {
        const std::size_t before = at;
        skip_spaces();
        if (at == before)
            return false;
        for (; *word != '\0'; ++word, ++at)
            if (lower_ascii(next()) != *word)
                return false;
        return true;
    }
    // î, Î (Windows-1252 or UTF-8) or a plain i.
    bool i_with_or_without_circumflex()
    {
        const int c = next();
        if (lower_ascii(c) == 'i' || c == 0xEE || c == 0xCE) {
            ++at;
            return true;
        }
        if (c == 0xC3 && at + 1 < size && (text[at + 1] == 0xAE || text[at + 1] == 0x8E)) {
            at += 2;
            return true;
        }
        return false;
    }

    bool matches(const wanted_name& variable)
    {
        skip_spaces();
        name_start = at;
        if (!is_identifier_character(next(), true))
            return false;
        while (is_identifier_character(next(), false))
            ++at;
        name_end = at;
        if (variable.size > 0 && !is_wanted_name(text + name_start, at - name_start, variable, names_compared))
            return false;
        if (!spaces_then("est") || !spaces_then("une") || !spaces_then("cha") || !i_with_or_without_circumflex())
            return false;
        for (const char* rest = "ne"; *rest != '\0'; ++rest, ++at)
            if (lower_ascii(next()) != *rest)
                return false;
        skip_spaces();
        if (next() != '=')
            return false;
        ++at;
        skip_spaces();
        for (int dot = 0; dot < 3; ++dot, ++at)
            if (next() != '.')
                return false;
        skip_spaces();
        return at == size;
    }
};

// Whether the line is a comment: "//" after spaces.
bool is_comment(const unsigned char* line, std::size_t size)
{
    std::size_t at = 0;
    while (at < size && is_space(line[at]))
        ++at;
    return size - at >= 2 && line[at] == '/' && line[at + 1] == '/';
}

}  // namespace

bool find_first_line(declaration_text& text, const wanted_name& wanted, std::uint64_t& names_compared,
                     first_line_found* found)
{
    std::string comment;
    while (text.peek() >= 0) {
        // Only a line whose end is within reach is a candidate, wherever it falls in the
        // buffer: one of `longest_first_line` bytes or more never is.
        text.fill(longest_first_line);
        const unsigned char* line = text.next();
        const std::size_t reach = std::min(text.available(), longest_first_line);
        const void* line_end = std::memchr(line, '\n', reach);
        std::size_t size = line_end == nullptr ? reach : static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - line);
        // A CR is part of the line end before an LF only.
        if (line_end != nullptr && size > 0 && line[size - 1] == '\r')
            --size;
        first_line_matcher matcher{line, size, names_compared};
        const bool whole = line_end != nullptr || text.available() < longest_first_line;
        if (whole && matcher.matches(wanted)) {
            if (found != nullptr) {
                found->line = text.here().line;
                found->variable.assign(reinterpret_cast<const char*>(line + matcher.name_start),
                                       matcher.name_end - matcher.name_start);
                found->comment_before = comment;
            }
            text.skip_line();
            return true;
        }
        if (found != nullptr) {
            if (whole && is_comment(line, size))
                comment.assign(reinterpret_cast<const char*>(line), size);
            else
                comment.clear();
        }
        text.skip_line();
    }
    return false;
}
