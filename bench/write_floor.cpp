// The floor of any run that must write a declaration: reads the input and writes SIZE bytes,
// as many as its declaration holds, unformatted, through the same temporary file and commit
// as the program's output, in blocks as large as the program's text for a chunk.
// Usage: plomtrix_write_floor INPUT OUTPUT SIZE
#include "input_loader.h"
#include "literal_writer.h"
#include "output_commit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    opened_input input;
    pending_output output;
    if (!open_regular_file(argv[1], input) || !begin_output(argv[2], input, output))
        return 1;
    const std::size_t block = most_text_for(chunk_bytes);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    while (load_input_file(input.file, buffer.get(), chunk_bytes) == static_cast<std::int64_t>(chunk_bytes)) {
    }
    // The bytes written are in memory, as a program's own text is, as many as are written:
    // not a buffer never touched, which the system would read from a page of zeros.
    std::uint64_t left = std::strtoull(argv[3], nullptr, 10);
    std::memset(buffer.get(), '0', left < block ? static_cast<std::size_t>(left) : block);
    while (left > 0) {
        const std::size_t size = left < block ? static_cast<std::size_t>(left) : block;
        if (!write_output(output, reinterpret_cast<const char*>(buffer.get()), size))
            return 1;
        left -= size;
    }
    return close_file(input.file) && commit_output(output) == commit_result::placed ? 0 : 1;
}
