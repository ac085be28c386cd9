// The floor of any run that must write a declaration: reads the input and writes SIZE bytes,
// as many as its declaration holds, to the output, unformatted.
// Usage: plomtrix_write_floor INPUT OUTPUT SIZE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int input = ::open(argv[1], O_RDONLY);
    const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (input < 0 || output < 0)
        return 1;
    // Not cleared: touching pages it does not need would slow the floor down.
    const std::size_t chunk_size = std::size_t{1} << 18;
    const std::unique_ptr<char[]> chunk(new char[chunk_size]);
    while (::read(input, chunk.get(), chunk_size) > 0) {
    }
    std::uint64_t left = std::strtoull(argv[3], nullptr, 10);
    while (left > 0) {
        const std::size_t size = left < chunk_size ? left : chunk_size;
        if (::write(output, chunk.get(), size) != static_cast<ssize_t>(size))
            return 1;
        left -= size;
    }
    return ::close(output) == 0 ? 0 : 1;
}
