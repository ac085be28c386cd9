// File and console calls on Linux. An output's folder is held open and every name in it is
// made, replaced and removed relative to it.
#include "file_io.h"

#include "path_walk.h"
#include "stop_cleanup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Linux moves at most 2 GiB less a page per read or write call; requests are split into
// pieces of 1 GiB.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

creation creation_from(int result)
{
    if (result >= 0)
        return creation::done;
    return errno == EEXIST ? creation::name_taken : creation::failed;
}

// What `name` in `folder` is, not following it, from its status `found`.
bool describe(int folder, const std::string& name, const struct stat& found, file_status& status)
{
    struct stat held {};
    if (::fstat(folder, &held) != 0)
        return false;
    status.kind = S_ISREG(found.st_mode)   ? file_kind::regular
                  : S_ISDIR(found.st_mode) ? file_kind::directory
                                           : file_kind::other;
    // A file that no one may write is read-only for root too, who could write it anyway.
    status.writable = ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0 && (found.st_mode & 0222) != 0;
    // In a sticky folder only the file's owner, the folder's owner and root may replace it; in
    // a shared one, what someone else owns is not used at all, by root either: it may have been
    // planted there for whoever comes by.
    const uid_t user = ::geteuid();
    status.trusted = trusted_in(held, found.st_uid);
    status.replaceable = status.trusted && ((held.st_mode & S_ISVTX) == 0 || user == 0 ||
                                            found.st_uid == user || held.st_uid == user);
    status.identity = identity_of(found);
    status.attributes = static_cast<std::uint32_t>(found.st_mode & 07777);
    status.owner = found.st_uid;
    status.group = found.st_gid;
    return true;
}

// Whether something has `name` in `folder`, not following it; `found` is its status.
enum class presence { there, missing, unknown };
presence look_at(int folder, const std::string& name, struct stat& found)
{
    if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        return presence::there;
    return errno == ENOENT ? presence::missing : presence::unknown;
}

// Holds `folder` as the place's, with what is there: `found`, or nothing when it is null.
bool hold(int folder, output_place& place, const struct stat* found)
{
    place.status = file_status{};
    if (found != nullptr && !describe(folder, place.name, *found, place.status)) {
        ::close(folder);
        return false;
    }
    place.folder = folder;
    place.held = true;
    return true;
}

// Runs `make`, which makes the file `name` in `folder`, with stops held, and hands the name to
// the signal handler when it was made: no signal can come between the two.
template <typename make_function>
creation make_temporary(int folder, const std::string& name, make_function make)
{
    if (name.size() > most_name_bytes)
        return creation::failed;
    const stops_held held;
    const creation made = make();
    const int error = errno;
    if (made == creation::done)
        remove_on_stops(folder, name);
    errno = error;
    return made;
}

// Where neither a rename that refuses to replace nor a hard link is to be had (FAT and exFAT
// through FUSE), the one step that refuses a taken name is creating it: the name is created,
// then the whole temporary file `from`, the file `made`, copied into it. A name taken before is
// left as it is, and so is one taken while the copy is made: the copy is then no longer at the
// name, and the run fails. A copy that fails is emptied and removed, if the name still holds it.
creation copy_to_new_name(int folder, const std::string& from, const std::string& target, const struct stat& made)
{
    // Read through a descriptor of its own: fusefat 0.1a reads back wrong bytes through the
    // one a file was written with.
    const int source = ::openat(folder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (source < 0 || ::fstat(source, &opened) != 0 || !(identity_of(opened) == identity_of(made))) {
        if (source >= 0)
            ::close(source);
        return creation::failed;
    }
    const int copy = ::openat(folder, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              made.st_mode & 07777);
    if (copy < 0) {
        const creation refused = creation_from(-1);
        ::close(source);
        return refused;
    }
    bool copied = true;
    unsigned char piece[1 << 16];
    for (std::int64_t got; copied && (got = read_some(source, piece, sizeof piece)) != 0;)
        copied = got > 0 && write_all(copy, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    ::close(source);
    struct stat written {};
    copied = ::fstat(copy, &written) == 0 && copied;
    if (!copied)
        (void)::ftruncate(copy, 0);
    copied = ::close(copy) == 0 && copied;
    struct stat now {};
    const bool named = ::fstatat(folder, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool still_there = named && identity_of(now) == identity_of(written);
    if (copied && still_there) {
        ::unlinkat(folder, from.c_str(), 0);
        return creation::done;
    }
    if (still_there)
        ::unlinkat(folder, target.c_str(), 0);
    return copied && named ? creation::name_taken : creation::failed;
}

// Finds the folder of `name`'s last component, and what is there.
bool find_place(const native_string& name, bool follow_last, output_place& place)
{
    int folder = -1;
    if (!walk_name(name, follow_last, folder, place.name))
        return false;
    struct stat found {};
    const presence there = look_at(folder, place.name, found);
    if (there == presence::unknown) {
        ::close(folder);
        return false;
    }
    return hold(folder, place, there == presence::there ? &found : nullptr);
}

// Whether the kernel lets this program name an unnamed file by its descriptor (root; anyone,
// on newer kernels): the name "." always exists, so a link that may be made fails with EEXIST.
bool names_by_descriptor(int file, int folder)
{
    return ::linkat(file, "", folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}

}  // namespace

native_string native_text(const char* ascii)
{
    return ascii;
}

std::string utf8_text(const native_char* text)
{
    return text;
}

bool open_regular_file(const native_string& name, opened_input& input)
{
    int folder = -1;
    std::string last;
    if (!walk_name(name, true, folder, last))
        return false;
    // The type is checked before opening: opening a device can act on it. O_NONBLOCK and
    // O_NOCTTY in case the name is swapped for a FIFO or a terminal meanwhile, O_NOFOLLOW for a
    // link.
    struct stat named {};
    const bool regular = ::fstatat(folder, last.c_str(), &named, 0) == 0 && S_ISREG(named.st_mode);
    input.file = regular ? ::openat(folder, last.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)
                         : -1;
    ::close(folder);
    if (input.file < 0)
        return false;
    struct stat opened {};
    if (::fstat(input.file, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !(identity_of(opened) == identity_of(named))) {
        ::close(input.file);
        return false;
    }
    input.identity = identity_of(opened);
    input.reported_size = static_cast<std::uint64_t>(opened.st_size);
    input.permissions = static_cast<std::uint32_t>(opened.st_mode & 07777);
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

bool lies_on_disk(native_handle file)
{
    struct statfs system {};
    return ::fstatfs(file, &system) == 0 && system.f_type != TMPFS_MAGIC && system.f_type != RAMFS_MAGIC;
}

void start_writing_out(native_handle file, std::uint64_t offset, std::uint64_t size)
{
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

bool output_name_usable(const native_string&)
{
    return true;
}

bool find_output(const native_string& name, output_place& place)
{
    return find_place(name, true, place);
}

bool find_new_output(const native_string& name, output_place& place)
{
    return find_place(name, false, place);
}

void release_folder(output_place& place)
{
    if (place.held)
        ::close(place.folder);
    place.held = false;
}

bool open_in_place(const output_place& place, native_handle& file)
{
    // Never truncated on opening, never through a link: only once the descriptor shows a
    // device or a FIFO is it written, so that a name swapped for a regular file (the input,
    // say) is left alone.
    file = ::openat(place.folder, place.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat opened {};
    if (::fstat(file, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
        ::close(file);
        return false;
    }
    return true;
}

creation create_unnamed_file(const native_folder& folder, std::uint32_t permissions, native_handle& file)
{
    // An unnamed file vanishes with the program, even on kill -9; it is of use only where it
    // can be named at the end.
    file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions & 0666);
    if (file < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? creation::unsupported : creation::failed;
    if (names_by_descriptor(file, folder) || ::access("/proc/self/fd", X_OK) == 0)
        return creation::done;
    ::close(file);
    return creation::unsupported;
}

creation create_temporary_file(const native_folder& folder, const native_string& name, std::uint32_t permissions,
                               native_handle& file)
{
    return make_temporary(folder, name, [&] {
        file = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions & 0666);
        return creation_from(file);
    });
}

creation name_unnamed_file(native_handle file, const native_folder& folder, const native_string& name)
{
    return make_temporary(folder, name, [&] {
        if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return creation::done;
        if (errno != ENOENT && errno != EPERM)
            return creation_from(-1);
        // Through /proc, where the kernel lets only a privileged user name a file by its
        // descriptor.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
        return creation_from(::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW));
    });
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

bool keep_attributes(native_handle file, const file_status& earlier)
{
    // Root keeps the owner and the group; anyone may keep a group of their own.
    if (::fchown(file, earlier.owner, earlier.group) != 0)
        (void)::fchown(file, static_cast<uid_t>(-1), earlier.group);
    struct stat made {};
    if (::fstat(file, &made) != 0)
        return false;
    // Special bits stay only with the owner and the group they were given for.
    mode_t bits = static_cast<mode_t>(earlier.attributes);
    if (made.st_uid != earlier.owner)
        bits &= static_cast<mode_t>(~S_ISUID);
    if (made.st_gid != earlier.group)
        bits &= static_cast<mode_t>(~S_ISGID);
    // A file system that holds no permission bits (FAT) gives every file the same ones: the
    // new file then has the earlier one's already.
    return ::fchmod(file, bits) == 0 || (made.st_mode & 07777) == bits;
}

bool close_temporary_file(native_handle file)
{
    return ::close(file) == 0;
}

bool replace_file(const native_folder& folder, const native_string& from, const native_string& target)
{
    // The earlier file is held until the rename is done: freeing a large file's blocks takes a
    // file system such as ext4 a while, better spent once the temporary name is gone.
    const int earlier = ::openat(folder, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool replaced = ::renameat(folder, from.c_str(), folder, target.c_str()) == 0;
    if (earlier >= 0)
        ::close(earlier);
    return replaced;
}

creation place_new_file(native_handle file, const native_folder& folder, const native_string& from,
                        const native_string& target)
{
    // Closed, and its close checked, before it gets any name.
    struct stat made {};
    const bool known = ::fstat(file, &made) == 0;
    if (::close(file) != 0 || !known)
        return creation::failed;
    if (::renameat2(folder, from.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0)
        return creation::done;
    if (errno != EINVAL && errno != ENOSYS)
        return creation_from(-1);
    // Linking never replaces either, where renaming cannot refuse (an older kernel, a file
    // system through FUSE).
    if (::linkat(folder, from.c_str(), folder, target.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return creation::done;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return creation_from(-1);
    return copy_to_new_name(folder, from, target, made);
}

void discard_temporary_file(native_handle file, const native_folder& folder, const native_string& name)
{
    ::close(file);
    if (!name.empty())
        remove_temporary_file(folder, name);
}

void remove_temporary_file(const native_folder& folder, const native_string& name)
{
    ::unlinkat(folder, name.c_str(), 0);
    forget_temporary_file();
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
