// Plomtrix: writes the bytes of one file as a string declaration in "tolpurk_<name>.txt".
#include "conversion.h"
#include "program_entry.h"

int run(int argc, native_char** argv)
{
    if (argc < 2) {
        print_line(converter_usage);
        return 1;
    }
    return convert_file(argv[1], print_line);
}
