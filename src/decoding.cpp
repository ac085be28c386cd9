// The decoder's run, from the text's name to the new output put in place, or to the one line
// that says what failed.
#include "decoding.h"

#include "input_loader.h"

#include <cstdio>

run_outcome decode(const native_string& input_name, const native_string& output_name, const std::string& variable,
                   reading_report& reading)
{
    output_file output;
    return run_steps(
        input_name, output, [&](const input_file& input) { return output.begin_new(output_name, input.permissions); },
        [&](input_file& input) {
            const reading_result result = read_string_declaration(
                [&input](unsigned char* chunk, std::size_t size) { return load_input_file(input, chunk, size); },
                variable,
                [&output](const unsigned char* bytes, std::size_t size) {
                    return output.write(reinterpret_cast<const char*>(bytes), size);
                },
                reading);
            return result == reading_result::decoded        ? run_outcome::done
                   : result == reading_result::malformed    ? run_outcome::text_refused
                   : result == reading_result::input_failed ? run_outcome::input_unreadable
                                                            : run_outcome::write_failed;
        });
}

int decode_file(const native_string& input_name, const native_string& output_name, const std::string& variable,
                line_reporter report)
{
    reading_report reading;
    switch (decode(input_name, output_name, variable, reading)) {
    case run_outcome::done:
        return 0;
    case run_outcome::input_unreadable:
        report_file(report, input_name.c_str(), not_found);
        return 1;
    case run_outcome::text_refused: {
        // The words may hold a variable's name of any length: running out of memory for them
        // is the not-found line, once the output is gone.
        char place[64];
        std::snprintf(place, sizeof place, refusal_place_format, reading.place.line, reading.place.column);
        report_file(report, input_name.c_str(), (place + expected_words(reading, variable)).c_str());
        return 1;
    }
    case run_outcome::output_taken:
        // The name may have been taken while the declaration was read.
        report_file(report, output_name.c_str(), already_there);
        return 1;
    default:
        report_file(report, output_name.c_str(), cannot_write);
        return 1;
    }
}
