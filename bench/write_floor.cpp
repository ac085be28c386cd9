// The floor of any run that must write a declaration: reads the input and writes SIZE bytes,
// as many as its declaration holds, unformatted, through the same temporary file and commit
// as the program's output, in blocks as large as the program's text for a chunk.
// Usage: plomtrix_write_floor INPUT OUTPUT SIZE
#include "input_loader.h"
#include "literal_writer.h"
#include "output_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    input_file input;
    output_file output;
    if (!input.open(argv[1]) || !output.begin_replacing(argv[2], input))
        return 1;
    const std::size_t block = most_text_for(chunk_bytes);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    while (load_input_file(input, buffer.get(), chunk_bytes) == static_cast<std::int64_t>(chunk_bytes)) {
    }
    // The bytes written are in memory, as a program's own text is, as many as are written:
    // not a buffer never touched, which the system would read from a page of zeros.
    std::uint64_t left = std::strtoull(argv[3], nullptr, 10);
    std::memset(buffer.get(), '0', left < block ? static_cast<std::size_t>(left) : block);
    while (left > 0) {
        const std::size_t size = left < block ? static_cast<std::size_t>(left) : block;
        if (!output.write(reinterpret_cast<const char*>(buffer.get()), size))
            return 1;
        left -= size;
    }
    return output.commit() == commit_result::placed ? 0 : 1;
}
