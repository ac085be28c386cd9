// Plomtrix-decode: writes the bytes that a string declaration spells, from a converter's
// output or any source file that holds one, into a new file.
#include "declaration_reader.h"
#include "file_io.h"
#include "input_loader.h"
#include "output_commit.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace {

int run(int argc, native_char** argv)
{
    if (argc < 3) {
        print_line("Usage: Plomtrix-decode <filename(in)> <filename(out)> [variable]");
        return 1;
    }
    const native_char* input_name = argv[1];
    const native_char* output_name = argv[2];
    const std::string variable = argc > 3 ? utf8_text(argv[3]) : std::string();

    native_handle input;
    file_identity input_identity;
    if (!open_regular_file(input_name, input, input_identity)) {
        print_line("file <", input_name, "> fichier introuvable !");
        return 1;
    }
    pending_output output;
    bool taken = false;
    if (!begin_new_output(output_name, output, taken)) {
        close_file(input);
        print_line("file <", output_name, taken ? "> existe deja !" : "> ecriture impossible !");
        return 1;
    }

    reading_error error;
    const reading_result result = read_string_declaration(
        [input](unsigned char* chunk, std::size_t size) { return load_input_file(input, chunk, size); },
        variable,
        [&output](const unsigned char* bytes, std::size_t size) {
            return write_output(output, reinterpret_cast<const char*>(bytes), size);
        },
        error);
    close_file(input);
    if (result != reading_result::decoded) {
        abandon_output(output);
        if (result == reading_result::malformed) {
            char where[160];
            std::snprintf(where, sizeof where, "> ligne %" PRIu64 " colonne %" PRIu64 " : %s", error.line,
                          error.column, error.expected);
            print_line("file <", input_name, where);
        } else if (result == reading_result::input_failed) {
            print_line("file <", input_name, "> fichier introuvable !");
        } else {
            print_line("file <", output_name, "> ecriture impossible !");
        }
        return 1;
    }
    if (!commit_output(output)) {
        // The name may have been taken while the declaration was read.
        print_line("file <", output_name, name_is_taken(output_name, taken) && taken ? "> existe deja !"
                                                                                   : "> ecriture impossible !");
        return 1;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        print_line("file <", argv[1], "> fichier introuvable !");
        return 1;
    }
}
