// The decoder's run, from the text's name to the new output put in place, or to the one line
// that says what failed.
#include "decoding.h"

#include "input_loader.h"

#include <cstdio>
#include <optional>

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

reading_result decode_each(const text_source& text, const output_naming& output_for, const declaration_outcome& told,
                           reading_report& reading)
{
    std::optional<output_file> output;
    bool named = false;
    run_outcome begun = run_outcome::done;
    const bytes_sink to_output = [&output](const unsigned char* bytes, std::size_t size) {
        return output->write(reinterpret_cast<const char*>(bytes), size);
    };
    declaration_handlers handlers;
    handlers.begin = [&](const first_line_found& found) -> const bytes_sink* {
        native_string name;
        named = output_for(found, name);
        if (!named)
            return nullptr;
        // A new file, as the decoder's output is: at most what a new file gets.
        output.emplace();
        const output_refusal refusal = output->begin_new(name, 0666);
        begun = refusal == output_refusal::none         ? run_outcome::done
                : refusal == output_refusal::name_taken ? run_outcome::output_taken
                                                        : run_outcome::output_unmade;
        return begun == run_outcome::done ? &to_output : nullptr;
    };
    handlers.end = [&](reading_result result, const reading_report& report) {
        if (!named)
            return;
        run_outcome outcome = begun;
        if (begun == run_outcome::done) {
            const commit_result committed = result == reading_result::decoded ? output->commit() : commit_result::failed;
            outcome = result == reading_result::malformed        ? run_outcome::text_refused
                      : committed == commit_result::placed       ? run_outcome::done
                      : committed == commit_result::name_taken   ? run_outcome::output_taken
                                                                 : run_outcome::write_failed;
        }
        // Whatever is left of an output not put in place goes now.
        output.reset();
        told(outcome, report);
    };
    return read_every_declaration(text, handlers, reading);
}
