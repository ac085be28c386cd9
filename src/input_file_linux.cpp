// The input on Linux: found through its links, as the rules for them allow, and read.
#include "input_file.h"

#include "linux_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Linux moves at most 2 GiB less a page per read call; requests are split into pieces of 1 GiB.
constexpr std::size_t largest_read = std::size_t{1} << 30;

}  // namespace

input_file::~input_file()
{
    if (is_open)
        ::close(handle);
}

bool input_file::open(const native_string& name)
{
    int folder = -1;
    std::string last;
    if (!walk_name(name, true, folder, last))
        return false;
    // The type is checked before opening: opening a device can act on it. O_NONBLOCK and
    // O_NOCTTY in case the name is swapped for a FIFO or a terminal meanwhile, O_NOFOLLOW for a
    // link; but in /proc, where no one else can put a name, a link is the kernel's to follow,
    // to the file that is open.
    struct stat named {};
    const int follow = on_proc(folder) ? 0 : O_NOFOLLOW;
    const bool regular = ::fstatat(folder, last.c_str(), &named, 0) == 0 && S_ISREG(named.st_mode);
    handle = regular ? ::openat(folder, last.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | follow | O_CLOEXEC) : -1;
    ::close(folder);
    is_open = handle >= 0;
    struct stat opened {};
    std::string list;
    if (!is_open || ::fstat(handle, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !(identity_of(opened) == identity_of(named)) || !access_list_of(handle, list))
        return false;
    identity = identity_of(opened);
    reported_size = static_cast<std::uint64_t>(opened.st_size);
    // A new output grants no one more than the input's access list does.
    permissions = bits_within(static_cast<std::uint32_t>(opened.st_mode & 07777), list);
    return true;
}

std::int64_t input_file::read_some(unsigned char* into, std::size_t size)
{
    const std::size_t request = size < largest_read ? size : largest_read;
    ssize_t got;
    do
        got = ::read(handle, into, request);
    while (got < 0 && errno == EINTR);
    return got;
}
