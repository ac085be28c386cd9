// The declaration's reader: its first line found among the text's lines, then its literals
// read into the bytes they spell.
#include "declaration_reader.h"

#include "decoded_bytes.h"
#include "first_line.h"
#include "literal_reader.h"
#include "messages.h"
#include "name_matching.h"

reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_report& report)
{
    const wanted_name wanted(variable);
    declaration_text text(input);
    decoded_bytes out(output);
    if (!text.ready() || !out.ready())
        return reading_result::input_failed;
    if (!find_first_line(text, wanted, report.name_characters_compared)) {
        if (text.failed())
            return reading_result::input_failed;
        report.place = text.here();
        report.declaration_missing = true;
        return reading_result::malformed;
    }
    const reading_result read = read_literals(text, out, report);
    if (text.failed())
        return reading_result::input_failed;
    if (read != reading_result::decoded)
        return read;
    out.flush();
    return out.written() ? reading_result::decoded : reading_result::output_failed;
}

std::string expected_words(const reading_report& report, const std::string& variable)
{
    if (!report.declaration_missing)
        return report.expected;
    return expected_declaration_before + (variable.empty() ? std::string(any_variable) : variable) +
           expected_declaration_after;
}
