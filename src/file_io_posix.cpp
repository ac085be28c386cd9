// File and console calls on POSIX systems.
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux moves at most about 2 GiB per read or write call; larger requests are split.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

}  // namespace

native_string native_text(const char* ascii)
{
    return ascii;
}

unsigned char* allocate_input_buffer(std::size_t size)
{
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    if (size < huge_page)
        return static_cast<unsigned char*>(std::malloc(size));
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    if (rounded < size)
        return nullptr;
    void* block = std::aligned_alloc(huge_page, rounded);
#ifdef MADV_HUGEPAGE
    if (block != nullptr)
        ::madvise(block, rounded, MADV_HUGEPAGE);  // only advice: the block works either way
#endif
    return static_cast<unsigned char*>(block);
}

bool open_regular_file(const native_string& name, native_handle& file, std::uint64_t& size)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    file = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

std::int64_t read_some(native_handle file, unsigned char* into, std::size_t size)
{
    const std::size_t request = size < largest_transfer ? size : largest_transfer;
    ssize_t got;
    do
        got = ::read(file, into, request);
    while (got < 0 && errno == EINTR);
    return got;
}

bool create_output_file(const native_string& name, native_handle& file)
{
    file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return file >= 0;
}

bool write_all(native_handle file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const std::size_t request = size < largest_transfer ? size : largest_transfer;
        const ssize_t written = ::write(file, bytes, request);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool close_file(native_handle file)
{
    // After a failed close the descriptor is gone: retrying could close another file.
    return ::close(file) == 0;
}

void remove_incomplete_file(const native_string& name)
{
    // Truncating first also empties the target when the name is a symbolic link.
    (void)::truncate(name.c_str(), 0);
    ::unlink(name.c_str());
}

void print_line(const char* text, const native_char* name, const char* after)
{
    std::fputs(text, stdout);
    if (name != nullptr)
        std::fputs(name, stdout);
    std::fputs(after, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
