// The declaration's reader: its first line found among the text's lines, then its literals
// read into the bytes they spell; or every declaration of a text in turn.
#include "declaration_reader.h"

#include "decoded_bytes.h"
#include "first_line.h"
#include "literal_reader.h"
#include "messages.h"
#include "name_matching.h"

#include <cstring>

namespace {

// Reads a declaration's literals, its first line past, into `out`, then flushes it.
reading_result read_declaration_body(declaration_text& text, decoded_bytes& out, reading_report& report)
{
    const reading_result read = read_literals(text, out, report);
    // A failed read of the text outranks any result read_literals gave, even decoded.
    if (text.failed())
        return reading_result::input_failed;
    if (read != reading_result::decoded)
        return read;
    // Only the last partial buffer goes out here, and written() stays false once any hand-on was
    // refused, so an earlier refused chunk still gives output_failed.
    out.flush();
    return out.written() ? reading_result::decoded : reading_result::output_failed;
}

}  // namespace

reading_result read_string_declaration(const text_source& input, const std::string& variable,
                                       const bytes_sink& output, reading_report& report)
{
    const wanted_name wanted(variable);
    declaration_text text(input);
    decoded_bytes out(output);
    // No memory for either buffer is reported as input_failed.
    if (!text.ready() || !out.ready())
        return reading_result::input_failed;
    if (!find_first_line(text, wanted, report.name_characters_compared)) {
        if (text.failed())
            return reading_result::input_failed;
        // With no declaration found, the place is where the text ended, and declaration_missing
        // makes expected_words name the variable's declaration.
        report.place = text.here();
        report.declaration_missing = true;
        return reading_result::malformed;
    }
    return read_declaration_body(text, out, report);
}

reading_result read_every_declaration(const text_source& input, const declaration_handlers& handlers,
                                      reading_report& report)
{
    const std::string any;
    // An empty name matches any declaration's first line.
    const wanted_name every(any);
    declaration_text text(input);
    if (!text.ready())
        return reading_result::input_failed;
    // A declaration whose begin gives no sink is still read through into this sink, which takes
    // everything, so its refusal still reaches end.
    const bytes_sink nowhere = [](const unsigned char*, std::size_t) { return true; };
    bool any_found = false;
    first_line_found found;
    while (find_first_line(text, every, report.name_characters_compared, &found)) {
        any_found = true;
        const bytes_sink* sink = handlers.begin(found);
        decoded_bytes out(sink != nullptr ? *sink : nowhere);
        if (!out.ready())
            return reading_result::input_failed;
        // Each declaration gets a fresh report, so end sees only its own refusal and counts.
        reading_report one;
        const reading_result read = read_declaration_body(text, out, one);
        // A failed read ends the whole pass without telling end.
        if (read == reading_result::input_failed)
            return read;
        handlers.end(read, one);
        // A refusal for want of an opening quote leaves the search on that line, which may be the
        // next first line, while any other refusal skips the line.
        if (read == reading_result::malformed && std::strcmp(one.expected, expected_opening_quote) != 0)
            text.skip_line();
    }
    if (text.failed())
        return reading_result::input_failed;
    // The result is decoded once any declaration was found, whatever each one came to.
    if (any_found)
        return reading_result::decoded;
    report.place = text.here();
    report.declaration_missing = true;
    return reading_result::malformed;
}

std::string expected_words(const reading_report& report, const std::string& variable)
{
    if (!report.declaration_missing)
        return report.expected;
    // With an empty variable, any_variable stands in for the name.
    return expected_declaration_before + (variable.empty() ? std::string(any_variable) : variable) +
           expected_declaration_after;
}
