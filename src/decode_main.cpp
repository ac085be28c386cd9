// Plomtrix-decode: writes the bytes that a string declaration spells, from a converter's
// output or any source file that holds one, into a new file.
#include "decoding.h"
#include "program_entry.h"

int run(int argc, native_char** argv)
{
    if (argc < 3) {
        print_line(decoder_usage);
        return 1;
    }
    return decode_file(argv[1], argv[2], argc > 3 ? utf8_text(argv[3]) : std::string(), print_line);
}
