// The converter's run, from the input's name to its output put in place, or to the one
// line that says what failed.
#include "conversion.h"

#include "input_loader.h"
#include "literal_writer.h"
#include "output_commit.h"

namespace {

// Where larger chunks pay: an input of this size or more, written to a disk.
constexpr std::uint64_t large_input = std::uint64_t{64} << 20;

}  // namespace

int convert_file(const native_string& input_name, line_reporter report)
{
    const native_string output_name = native_text("tolpurk_") + input_name + native_text(".txt");

    opened_input input;
    if (!open_regular_file(input_name, input)) {
        report_file(report, input_name.c_str(), not_found);
        return 1;
    }
    pending_output output;
    if (!begin_output(output_name, input, output)) {
        close_file(input.file);
        report_file(report, input_name.c_str(), not_found);
        return 1;
    }

    const std::size_t chunk = output.on_disk && input.reported_size >= large_input ? large_chunk_bytes : chunk_bytes;
    const native_handle file = input.file;
    const conversion_result result = write_string_declaration(
        [file](unsigned char* bytes, std::size_t size) { return load_input_file(file, bytes, size); },
        [&output](const char* text, std::size_t size) { return write_output(output, text, size); }, chunk);
    close_file(input.file);
    if (result != conversion_result::converted) {
        abandon_output(output);
        if (result == conversion_result::input_failed)
            report_file(report, input_name.c_str(), not_found);
        else
            report_file(report, output_name.c_str(), cannot_write);
        return 1;
    }
    if (commit_output(output) != commit_result::placed) {
        report_file(report, output_name.c_str(), cannot_write);
        return 1;
    }
    return 0;
}
