// Plomtrix-decode: writes the bytes that a string declaration spells, from a converter's
// output or any source file that holds one, into a new file.
#include "declaration_reader.h"
#include "file_io.h"
#include "input_loader.h"
#include "output_commit.h"
#include "program_entry.h"

#include <cinttypes>
#include <cstdio>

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
    std::uint64_t input_size = 0;
    if (!open_regular_file(input_name, input, input_identity, input_size)) {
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

    reading_report report;
    const reading_result result = read_string_declaration(
        [input](unsigned char* chunk, std::size_t size) { return load_input_file(input, chunk, size); },
        variable,
        [&output](const unsigned char* bytes, std::size_t size) {
            return write_output(output, reinterpret_cast<const char*>(bytes), size);
        },
        report);
    close_file(input);
    if (result != reading_result::decoded) {
        abandon_output(output);
        if (result == reading_result::malformed) {
            char where[160];
            std::snprintf(where, sizeof where, "> ligne %" PRIu64 " colonne %" PRIu64 " : %s", report.place.line,
                          report.place.column, report.expected);
            print_line("file <", input_name, where);
        } else if (result == reading_result::input_failed) {
            print_line("file <", input_name, "> fichier introuvable !");
        } else {
            print_line("file <", output_name, "> ecriture impossible !");
        }
        return 1;
    }
    const commit_result committed = commit_output(output);
    if (committed != commit_result::placed) {
        // The name may have been taken while the declaration was read.
        print_line("file <", output_name,
                   committed == commit_result::name_taken ? "> existe deja !" : "> ecriture impossible !");
        return 1;
    }
    return 0;
}
