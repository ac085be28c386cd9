// The converter's run, from the input's name to its output put in place, or to the one
// line that says what failed.
#include "conversion.h"

#include "input_loader.h"
#include "literal_writer.h"
#include "run_steps.h"

namespace {

// Where larger chunks pay: an input of this size or more, written to a disk.
constexpr std::uint64_t large_input = std::uint64_t{64} << 20;

}  // namespace

int convert_file(const native_string& input_name, line_reporter report)
{
    const native_string output_name = native_text("tolpurk_") + input_name + native_text(".txt");
    output_file output;
    const run_outcome outcome = run_steps(
        input_name, output,
        [&](const input_file& input) {
            return output.begin_replacing(output_name, input) ? output_refusal::none : output_refusal::cannot_make;
        },
        [&](input_file& input) {
            const std::size_t chunk =
                output.file.on_disk && input.reported_size >= large_input ? large_chunk_bytes : chunk_bytes;
            const conversion_result result = write_string_declaration(
                [&input](unsigned char* bytes, std::size_t size) { return load_input_file(input, bytes, size); },
                [&output](const char* text, std::size_t size) { return output.write(text, size); }, chunk);
            return result == conversion_result::converted      ? run_outcome::done
                   : result == conversion_result::input_failed ? run_outcome::input_unreadable
                                                               : run_outcome::write_failed;
        });
    switch (outcome) {
    case run_outcome::done:
        return 0;
    case run_outcome::write_failed:
        report_file(report, output_name.c_str(), cannot_write);
        return 1;
    default:
        // The input, or an output that cannot be made: the line names the input.
        report_file(report, input_name.c_str(), not_found);
        return 1;
    }
}
