// The declaration text: header, 20 byte groups a literal line, CR LF line ends, written a
// chunk at a time.
#include "literal_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

char* put_text(char* out, const char* text, std::size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

}  // namespace

char* format_declaration_start(char* out, const char* variable)
{
    out = put_text(out, variable, std::strlen(variable));
    out = put_text(out, first_line_after_name, sizeof first_line_after_name - 1);
    *out = '"';
    return out + 1;
}

char* format_lines(char* out, const unsigned char* bytes, std::size_t count, bool ends_input)
{
    const std::size_t full_lines = count / bytes_per_line;
    // The input's last byte takes no comma, even at the end of a full line: such a line is
    // written apart from the others.
    const bool full_line_ends_input = ends_input && full_lines > 0 && count % bytes_per_line == 0;
    const std::size_t plain_lines = full_lines - (full_line_ends_input ? 1 : 0);
    out = format_full_lines(out, bytes, plain_lines);
    if (full_line_ends_input) {
        out = format_groups(out, bytes + plain_lines * bytes_per_line, bytes_per_line) - 1;
        out = put_text(out, continuation, sizeof continuation - 1);
    }
    if (!ends_input)
        return out;
    const std::size_t last_line_count = count % bytes_per_line;
    out = format_groups(out, bytes + full_lines * bytes_per_line, last_line_count);
    if (last_line_count > 0)
        --out;
    return put_text(out, declaration_end, sizeof declaration_end - 1);
}

conversion_result write_string_declaration(const byte_source& input, const text_sink& output, std::size_t chunk,
                                           const char* variable)
{
    // Whole lines, two at least: the last line of a full chunk is held back.
    chunk = std::max(chunk / bytes_per_line, std::size_t{2}) * bytes_per_line;
    // One chunk of input, and its text once the first read has shown how much there is:
    // a small input takes a text buffer of its own size.
    const std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[chunk]);
    if (bytes == nullptr)
        return conversion_result::input_failed;
    std::unique_ptr<char[]> text;
    std::size_t held = 0;  // the last line of a full chunk, moved to the start of the next
    for (;;) {
        const std::int64_t got = input(bytes.get() + held, chunk - held);
        if (got < 0)
            return conversion_result::input_failed;
        const std::size_t count = held + static_cast<std::size_t>(got);
        // Only a read that stops short of a full chunk shows the input's end; until then the
        // last line is held back, since whether it ends the input decides its last comma.
        const bool ends_input = count < chunk;
        const std::size_t formatted = ends_input ? count : count - bytes_per_line;
        const bool first = text == nullptr;
        if (first) {
            text.reset(new (std::nothrow) char[most_text_for(ends_input ? count : chunk) + std::strlen(variable)]);
            if (text == nullptr)
                return conversion_result::input_failed;
        }
        char* out = first ? format_declaration_start(text.get(), variable) : text.get();
        out = format_lines(out, bytes.get(), formatted, ends_input);
        if (!output(text.get(), static_cast<std::size_t>(out - text.get())))
            return conversion_result::output_failed;
        if (ends_input)
            return conversion_result::converted;
        std::memcpy(bytes.get(), bytes.get() + formatted, bytes_per_line);
        held = bytes_per_line;
    }
}
