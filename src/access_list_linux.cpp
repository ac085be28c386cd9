// A file's POSIX access list: read from a file, given to another, and the permission bits that
// grant no one more than it does where it cannot be given.
#include "linux_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Where the kernel keeps a file's access list, in its documented binary form: a 4-byte version,
// then entries of a 2-byte tag, 2-byte permissions and a 4-byte id, all little-endian.
constexpr char list_attribute[] = "system.posix_acl_access";
constexpr std::size_t header_bytes = 4, entry_bytes = 8;
constexpr unsigned owning_group_tag = 0x04, mask_tag = 0x10;

// Reads the list with `get`, which takes a buffer and its size as getxattr does. A file system
// without access lists, or a file without one, gives an empty list.
template <typename get_function>
bool read_list(std::string& list, get_function get)
{
    list.clear();
    const ssize_t size = get(nullptr, 0);
    if (size < 0)
        return errno == ENODATA || errno == EOPNOTSUPP;
    list.resize(static_cast<std::size_t>(size));
    return get(list.data(), list.size()) == size;
}

unsigned little_endian_16(const std::string& bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

}  // namespace

bool access_list_of(int file, std::string& list)
{
    return read_list(list, [&](char* into, std::size_t size) { return ::fgetxattr(file, list_attribute, into, size); });
}

bool access_list_at(int folder, const std::string& name, const struct stat& found, std::string& list)
{
    // Read through a descriptor of the very file that was looked at, which is never opened: the
    // kernel's own link to it in /proc, or, where /proc is not mounted, the file opened to read.
    const int held = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (held < 0 || ::fstat(held, &opened) != 0 || !(identity_of(opened) == identity_of(found))) {
        if (held >= 0)
            ::close(held);
        return false;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", held);
    bool read = read_list(list, [&](char* into, std::size_t size) { return ::getxattr(self, list_attribute, into, size); });
    const bool without_proc = !read && errno == ENOENT;
    ::close(held);
    if (!without_proc)
        return read;
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    read = file >= 0 && ::fstat(file, &opened) == 0 && identity_of(opened) == identity_of(found) &&
           access_list_of(file, list);
    if (file >= 0)
        ::close(file);
    return read;
}

bool give_access_list(int file, const std::string& list)
{
    return ::fsetxattr(file, list_attribute, list.data(), list.size(), 0) == 0;
}

std::uint32_t bits_within(std::uint32_t mode, const std::string& list)
{
    // With a list, the group bits show its mask, the most any named user or group gets; the
    // owning group itself gets its own entry, within the mask.
    unsigned owning_group = 7, mask = 7;
    for (std::size_t at = header_bytes; at + entry_bytes <= list.size(); at += entry_bytes) {
        const unsigned tag = little_endian_16(list, at), permissions = little_endian_16(list, at + 2) & 7;
        if (tag == owning_group_tag)
            owning_group = permissions;
        if (tag == mask_tag)
            mask = permissions;
    }
    return (mode & ~std::uint32_t{070}) | (mode & (owning_group & mask) << 3);
}
