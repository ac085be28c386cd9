// Reads chunks of the input, however many reads each takes.
#include "input_loader.h"

std::int64_t load_input_file(input_file& file, unsigned char* chunk, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const std::int64_t got = file.read_some(chunk + filled, size - filled);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}
