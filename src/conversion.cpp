// The converter's run, from the input's name to its output put in place, or to the one
// line that says what failed.
#include "conversion.h"

#include "input_loader.h"
#include "literal_writer.h"

namespace {

// Where larger chunks pay: an input of this size or more, written to a disk.
constexpr std::uint64_t large_input = std::uint64_t{64} << 20;

// The output's name is the input's between these.
constexpr char output_prefix[] = "tolpurk_";
constexpr char output_suffix[] = ".txt";

// Whether `name` has `text` at `at`, ASCII letters in either case.
bool has_text_at(const native_string& name, std::size_t at, const char* text)
{
    const auto lower = [](native_char c) { return c >= 'A' && c <= 'Z' ? static_cast<native_char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        if (at + i >= name.size() || lower(name[at + i]) != lower(static_cast<native_char>(text[i])))
            return false;
    return true;
}

}  // namespace

native_string output_name_of(const native_string& input_name)
{
    return native_text(output_prefix) + input_name + native_text(output_suffix);
}

run_outcome convert(const native_string& input_name, const native_string& output_name)
{
    output_file output;
    return run_steps(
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
}

int convert_file(const native_string& input_name, line_reporter report)
{
    const native_string output_name = output_name_of(input_name);
    switch (convert(input_name, output_name)) {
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

bool input_name_of(const native_string& output_name, native_string& input_name)
{
    const std::size_t prefix = sizeof output_prefix - 1;
    const std::size_t suffix = sizeof output_suffix - 1;
    if (output_name.size() <= prefix + suffix || !has_text_at(output_name, 0, output_prefix) ||
        !has_text_at(output_name, output_name.size() - suffix, output_suffix))
        return false;
    input_name = output_name.substr(prefix, output_name.size() - prefix - suffix);
    return true;
}
