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
    opened_input input;
    if (!open_regular_file(input_name, input)) {
        report_file(report, input_name.c_str(), not_found);
        return 1;
    }
    pending_output output;
    bool taken = false;
    if (!begin_new_output(output_name, input.permissions, output, taken)) {
        close_file(input.file);
        report_file(report, output_name.c_str(), taken ? already_there : cannot_write);
        return 1;
    }

    reading_report reading;
    const reading_result result = read_string_declaration(
        [file = input.file](unsigned char* chunk, std::size_t size) { return load_input_file(file, chunk, size); },
        variable,
        [&output](const unsigned char* bytes, std::size_t size) {
            return write_output(output, reinterpret_cast<const char*>(bytes), size);
        },
        reading);
    close_file(input.file);
    if (result != reading_result::decoded) {
        abandon_output(output);
        if (result == reading_result::malformed) {
            char where[160];
            std::snprintf(where, sizeof where, refusal_format, reading.place.line, reading.place.column,
                          reading.expected);
            report_file(report, input_name.c_str(), where);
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
