// Plomtrix: writes the bytes of one file as a string declaration in "tolpurk_<name>.txt".
#include "file_io.h"
#include "input_loader.h"
#include "literal_writer.h"

#include <new>
#include <optional>

namespace {

int run(int argc, native_char** argv)
{
    if (argc < 2) {
        print_line("Usage: Plomtrix <filename(in)>");
        return 1;
    }
    const native_string input_name = argv[1];
    const native_string output_name = native_text("tolpurk_") + input_name + native_text(".txt");

    // The input is read whole before the output is touched, so a run that cannot read it
    // leaves an earlier output as it was.
    const std::optional<input_bytes> input = load_input_file(input_name);
    native_handle output;
    if (!input || !create_output_file(output_name, output)) {
        print_line("file <", input_name.c_str(), "> fichier introuvable !");
        return 1;
    }

    const bool written = write_string_declaration(
        [output](const char* text, std::size_t size) { return write_all(output, text, size); },
        input->bytes.get(), input->count);
    const bool closed = close_file(output);
    if (!written || !closed) {
        remove_incomplete_file(output_name);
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
    // Only the names take memory before the input's buffer, and nothing after it: running
    // out while building them fails like running out for the input, never as a crash.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        print_line("file <", argv[1], "> fichier introuvable !");
        return 1;
    }
}
