// What Linux gives every program: its start, its console line, its process number and its
// randomness.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <sys/uio.h>
#include <unistd.h>

std::string utf8_text(const native_char* text)
{
    return text;
}

void prepare_process()
{
    // A write to a pipe whose reader has gone, or past the file-size limit, fails as a write
    // does instead of ending the program.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

void print_line(const char* text, const native_char* name, const char* after)
{
    // One call, from the pieces where they lie: nothing is allocated or buffered. Its result
    // is of no use: a line that cannot be written leaves the status to say what happened.
    char line_end[] = "\n";
    iovec pieces[] = {{const_cast<char*>(text), std::strlen(text)},
                      {const_cast<char*>(name != nullptr ? name : ""), name != nullptr ? std::strlen(name) : 0},
                      {const_cast<char*>(after), std::strlen(after)},
                      {line_end, 1}};
    while (::writev(STDOUT_FILENO, pieces, 4) < 0 && errno == EINTR) {
    }
}

std::uint64_t process_number()
{
    return static_cast<std::uint64_t>(::getpid());
}

std::uint32_t unforeseeable_number()
{
    std::uint32_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number)
        return number;
    // Without the kernel's randomness (before 3.17), the clock's nanoseconds.
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(now.tv_sec);
}
