// Plomtrix: writes the bytes of one file as a string declaration in "tolpurk_<name>.txt".
#include "file_io.h"
#include "input_loader.h"
#include "literal_writer.h"
#include "output_commit.h"

#include <new>

namespace {

int run(int argc, native_char** argv)
{
    if (argc < 2) {
        print_line("Usage: Plomtrix <filename(in)>");
        return 1;
    }
    const native_string input_name = argv[1];
    const native_string output_name = native_text("tolpurk_") + input_name + native_text(".txt");

    native_handle input;
    file_identity input_identity;
    if (!open_regular_file(input_name, input, input_identity)) {
        print_line("file <", input_name.c_str(), "> fichier introuvable !");
        return 1;
    }
    pending_output output;
    if (!begin_output(output_name, input_identity, output)) {
        close_file(input);
        print_line("file <", input_name.c_str(), "> fichier introuvable !");
        return 1;
    }

    const conversion_result result = write_string_declaration(
        [input](unsigned char* chunk, std::size_t size) { return load_input_file(input, chunk, size); },
        [&output](const char* text, std::size_t size) { return write_output(output, text, size); });
    close_file(input);
    if (result == conversion_result::input_failed) {
        abandon_output(output);
        print_line("file <", input_name.c_str(), "> fichier introuvable !");
        return 1;
    }
    if (result == conversion_result::output_failed) {
        abandon_output(output);
        print_line("file <", output_name.c_str(), "> ecriture impossible !");
        return 1;
    }
    if (!commit_output(output)) {
        print_line("file <", output_name.c_str(), "> ecriture impossible !");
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
    // Only the names take memory outside the conversion's own block: running out while
    // building them fails like running out for the input, never as a crash.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        print_line("file <", argv[1], "> fichier introuvable !");
        return 1;
    }
}
