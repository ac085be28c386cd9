// Loads the input in one buffer with one allocation.
#include "input_loader.h"

#include <cstdint>
#include <limits>

std::optional<input_bytes> load_input_file(const native_string& name)
{
    native_handle file;
    std::uint64_t size = 0;
    if (!open_regular_file(name, file, size))
        return std::nullopt;

    input_bytes input;
    if (size < std::numeric_limits<std::size_t>::max())
        input.bytes.reset(allocate_input_buffer(static_cast<std::size_t>(size) + 1));
    bool complete = input.bytes != nullptr;
    while (complete && input.count < size) {
        const std::int64_t got = read_some(file, input.bytes.get() + input.count,
                                           static_cast<std::size_t>(size - input.count));
        if (got < 0)
            complete = false;
        else if (got == 0)
            break;
        else
            input.count += static_cast<std::size_t>(got);
    }
    close_file(file);
    if (!complete)
        return std::nullopt;
    return input;
}
