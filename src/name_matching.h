// A variable's name as the decoder looks for it: in any letter case, accented letters
// included, whatever encoding the name and the text are in; and the characters of a text's
// bytes, read as the names are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The name asked for, read once: `variable` is UTF-8, or Windows-1252 where it is not valid
// UTF-8; empty when any name will do. It must outlive the wanted name.
struct wanted_name {
    explicit wanted_name(const std::string& variable);
    const unsigned char* bytes;
    std::size_t size;
    bool utf8;
};

// Whether `found`, a name as the text holds it (UTF-8 where its bytes are valid UTF-8,
// Windows-1252 otherwise), is the wanted one, letter for letter in any letter case. Adds to
// `compared` the characters it compared: at most as many as `found` holds, whatever the
// wanted name's length.
bool is_wanted_name(const unsigned char* found, std::size_t size, const wanted_name& wanted, std::uint64_t& compared);

// The characters of `size` bytes of a text, as its names are read: UTF-8 where the bytes are
// valid UTF-8, Windows-1252 otherwise.
std::u32string characters_of(const unsigned char* bytes, std::size_t size);
