// The decoder's run, from the text's name to the new output put in place, or to the one line
// that says what failed.
#include "decoding.h"

#include "declaration_reader.h"
#include "input_loader.h"
#include "output_commit.h"

#include <cstdio>

int decode_file(const native_string& input_name, const native_string& output_name, const std::string& variable,
                line_reporter report)
{
    native_handle input;
    file_identity input_identity;
    std::uint64_t input_size = 0;
    if (!open_regular_file(input_name, input, input_identity, input_size)) {
        report_file(report, input_name.c_str(), not_found);
        return 1;
    }
    pending_output output;
    bool taken = false;
    if (!begin_new_output(output_name, output, taken)) {
        close_file(input);
        report_file(report, output_name.c_str(), taken ? already_there : cannot_write);
        return 1;
    }

    reading_report reading;
    const reading_result result = read_string_declaration(
        [input](unsigned char* chunk, std::size_t size) { return load_input_file(input, chunk, size); }, variable,
        [&output](const unsigned char* bytes, std::size_t size) {
            return write_output(output, reinterpret_cast<const char*>(bytes), size);
        },
        reading);
    close_file(input);
    if (result != reading_result::decoded) {
        abandon_output(output);
        if (result == reading_result::malformed) {
            // The words may hold a variable's name of any length: they are put together once
            // the output is abandoned, where running out of memory is the not-found line.
            char place[64];
            std::snprintf(place, sizeof place, refusal_place_format, reading.place.line, reading.place.column);
            report_file(report, input_name.c_str(), (place + expected_words(reading, variable)).c_str());
        } else if (result == reading_result::input_failed) {
            report_file(report, input_name.c_str(), not_found);
        } else {
            report_file(report, output_name.c_str(), cannot_write);
        }
        return 1;
    }
    const commit_result committed = commit_output(output);
    if (committed != commit_result::placed) {
        // The name may have been taken while the declaration was read.
        report_file(report, output_name.c_str(), committed == commit_result::name_taken ? already_there : cannot_write);
        return 1;
    }
    return 0;
}
