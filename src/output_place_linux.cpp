// The output's way into place on Linux: its folder held open and every name in it made,
// replaced and removed relative to it; the temporary file unnamed until the end where the file
// system has such files.
#include "output_place.h"

#include "linux_files.h"
#include "stop_cleanup.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Linux moves at most 2 GiB less a page per write call; requests are split into pieces of 1 GiB.
constexpr std::size_t largest_write = std::size_t{1} << 30;

// A file renamed over another is written out to disk at the rename by some file systems
// (ext4, btrfs), which takes as long as writing it did. Asked for while the run goes on, in
// steps large enough to cost nothing, it is done by the time of the rename.
constexpr std::uint64_t writing_out_step = std::uint64_t{8} << 20;

// Writes every byte, however many calls it takes.
bool write_fully(int file, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const std::size_t request = size < largest_write ? size : largest_write;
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
    status.trusted = trusted_in(held, found);
    status.replaceable = status.trusted && ((held.st_mode & S_ISVTX) == 0 || user == 0 ||
                                            found.st_uid == user || held.st_uid == user);
    status.identity = identity_of(found);
    status.attributes = static_cast<std::uint32_t>(found.st_mode & 07777);
    status.owner = found.st_uid;
    status.group = found.st_gid;
    return status.kind != file_kind::regular || access_list_at(folder, name, found, status.access_list);
}

bool lies_on_disk(int file)
{
    struct statfs system {};
    return ::fstatfs(file, &system) == 0 && system.f_type != TMPFS_MAGIC && system.f_type != RAMFS_MAGIC;
}

// Asks the system to start writing the file's bytes from where it last asked to its end out to
// disk, without waiting.
void write_out(written_file& file)
{
    ::sync_file_range(file.handle, static_cast<off_t>(file.written_out), static_cast<off_t>(file.written - file.written_out),
                      SYNC_FILE_RANGE_WRITE);
    file.written_out = file.written;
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

// Whether the kernel lets this program name an unnamed file by its descriptor (root; anyone,
// on newer kernels): the name "." always exists, so a link that may be made fails with EEXIST.
bool names_by_descriptor(int file, int folder)
{
    return ::linkat(file, "", folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}

// Makes a file in `folder` that has no name until it is given one, so that nothing is left of
// it whatever ends the program. `unsupported` where the file system has no such files, or
// where there is no way to name one.
creation make_unnamed(int folder, std::uint32_t permissions, int& file)
{
    file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions & 0666);
    if (file < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? creation::unsupported : creation::failed;
    if (names_by_descriptor(file, folder) || ::access("/proc/self/fd", X_OK) == 0)
        return creation::done;
    ::close(file);
    return creation::unsupported;
}

// Gives the unnamed `file` the name `name` in `folder`: by its descriptor, or through /proc,
// where the kernel lets only a privileged user name a file by its descriptor.
creation name_unnamed(int file, int folder, const std::string& name)
{
    return make_temporary(folder, name, [&] {
        if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return creation::done;
        if (errno != ENOENT && errno != EPERM)
            return creation_from(-1);
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
        return creation_from(::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW));
    });
}

// Removes the temporary file's name, if it has one: stopping the program no longer needs to.
void remove_name(written_file& file, int folder)
{
    if (file.temporary_name.empty())
        return;
    ::unlinkat(folder, file.temporary_name.c_str(), 0);
    forget_temporary_file();
    file.temporary_name.clear();
}

// The name is the output's: stopping the program leaves it.
void keep_name(written_file& file)
{
    forget_temporary_file();
    file.temporary_name.clear();
}

// Closes the file, whose bytes are all written; false when it cannot be closed whole.
bool close_written(written_file& file)
{
    file.is_open = false;
    // After a failed close the descriptor is gone: retrying could close another file.
    return ::close(file.handle) == 0;
}

// Where neither a rename that refuses to replace nor a hard link is to be had (FAT and exFAT
// through FUSE), the one step that refuses a taken name is creating it: the name is created,
// then the whole temporary file `from`, the file `made`, copied into it. A name taken before is
// left as it is, and so is one taken while the copy is made: the copy is then no longer at the
// name, and the run fails. A copy that fails is emptied, through its descriptor, and left where
// it is: no name can be removed only if it still holds the copy, and another program may have
// put its own file there meanwhile.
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
    for (ssize_t got; copied && (got = ::read(source, piece, sizeof piece)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        copied = got > 0 && write_fully(copy, reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    }
    ::close(source);
    struct stat written {};
    copied = ::fstat(copy, &written) == 0 && copied;
    if (!copied)
        (void)::ftruncate(copy, 0);
    if (!(::close(copy) == 0 && copied))
        return creation::failed;
    struct stat now {};
    const bool named = ::fstatat(folder, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named || !(identity_of(now) == identity_of(written)))
        return named ? creation::name_taken : creation::failed;
    ::unlinkat(folder, from.c_str(), 0);
    return creation::done;
}

// Puts the closed temporary file `from`, the file `made`, in place as `target`, only if that
// name is free: a name taken meanwhile (a file, a directory, a link, even one that leads
// nowhere) is left as it is.
creation place_new(int folder, const std::string& from, const std::string& target, const struct stat& made)
{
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

commit_result put_new(written_file& file, int folder, const std::string& target)
{
    if (file.temporary_name.empty()) {
        // The unnamed file takes the name itself: linking never replaces anything.
        const creation named = name_unnamed(file.handle, folder, target);
        if (named != creation::done) {
            close_written(file);
            return named == creation::name_taken ? commit_result::name_taken : commit_result::failed;
        }
        file.temporary_name = target;
        // A file that cannot be closed whole must not stay under the name.
        if (!close_written(file)) {
            remove_name(file, folder);
            return commit_result::failed;
        }
        keep_name(file);
        return commit_result::placed;
    }
    struct stat made {};
    const bool known = ::fstat(file.handle, &made) == 0;
    const creation placed =
        close_written(file) && known ? place_new(folder, file.temporary_name, target, made) : creation::failed;
    if (placed != creation::done) {
        remove_name(file, folder);
        return placed == creation::name_taken ? commit_result::name_taken : commit_result::failed;
    }
    keep_name(file);
    return commit_result::placed;
}

commit_result put_replacing(written_file& file, int folder, const std::string& target)
{
    if (file.temporary_name.empty() &&
        with_temporary_name(file.temporary_name, [&](const std::string& name) {
            return name_unnamed(file.handle, folder, name);
        }) != creation::done) {
        file.temporary_name.clear();
        close_written(file);
        return commit_result::failed;
    }
    if (!close_written(file)) {
        remove_name(file, folder);
        return commit_result::failed;
    }
    // The earlier file is held until the rename is done: freeing a large file's blocks takes a
    // file system such as ext4 a while, better spent once the temporary name is gone.
    const int earlier = ::openat(folder, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool replaced = ::renameat(folder, file.temporary_name.c_str(), folder, target.c_str()) == 0;
    if (earlier >= 0)
        ::close(earlier);
    if (!replaced) {
        remove_name(file, folder);
        return commit_result::failed;
    }
    keep_name(file);
    return commit_result::placed;
}

}  // namespace

held_folder::~held_folder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool find_output(const native_string& name, bool follow_last, output_place& place)
{
    if (!walk_name(name, follow_last, place.folder.descriptor, place.name))
        return false;
    place.status = file_status{};
    struct stat found {};
    if (::fstatat(place.folder.descriptor, place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return describe(place.folder.descriptor, place.name, found, place.status);
}

bool open_in_place(const output_place& place, written_file& file)
{
    // Never truncated on opening, never through a link: only once the descriptor shows a
    // device or a FIFO is it written, so that a name swapped for a regular file (the input,
    // say) is left alone.
    file.handle = ::openat(place.folder.descriptor, place.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    file.is_open = file.handle >= 0;
    struct stat opened {};
    return file.is_open && ::fstat(file.handle, &opened) == 0 && !S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode);
}

bool make_temporary_file(const output_place& place, output_kind kind, std::uint32_t permissions, written_file& file)
{
    const int folder = place.folder.descriptor;
    file.temporary_name.clear();
    // Until the earlier output's access list is given to it, it grants no one more than the list.
    permissions = bits_within(permissions, place.status.access_list);
    const creation unnamed = make_unnamed(folder, permissions, file.handle);
    creation made = unnamed;
    if (unnamed == creation::unsupported)
        made = with_temporary_name(file.temporary_name, [&](const std::string& name) {
            return make_temporary(folder, name, [&] {
                file.handle = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       permissions & 0666);
                return creation_from(file.handle);
            });
        });
    file.is_open = made == creation::done;
    if (!file.is_open) {
        file.temporary_name.clear();
        return false;
    }
    file.on_disk = lies_on_disk(file.handle);
    // Only an earlier output replaced on a disk is worth writing out as the run goes: a new
    // file is best left to the system.
    file.writes_out = file.on_disk && kind == output_kind::replace && place.status.kind == file_kind::regular;
    return true;
}

bool keep_attributes(const written_file& file, const file_status& earlier)
{
    // Root keeps the owner and the group; anyone may keep a group of their own.
    if (::fchown(file.handle, earlier.owner, earlier.group) != 0)
        (void)::fchown(file.handle, static_cast<uid_t>(-1), earlier.group);
    struct stat made {};
    if (::fstat(file.handle, &made) != 0)
        return false;
    // Special bits stay only with the owner and the group they were given for.
    mode_t bits = static_cast<mode_t>(earlier.attributes);
    if (made.st_uid != earlier.owner)
        bits &= static_cast<mode_t>(~S_ISUID);
    if (made.st_gid != earlier.group)
        bits &= static_cast<mode_t>(~S_ISGID);
    // A file system that holds no permission bits (FAT) gives every file the same ones: the
    // new file then has the earlier one's already.
    if (::fchmod(file.handle, bits) != 0 && (made.st_mode & 07777) != bits)
        return false;
    return earlier.access_list.empty() || give_access_list(file.handle, earlier.access_list) ||
           ::fchmod(file.handle, bits_within(bits, earlier.access_list)) == 0;
}

bool write_all(written_file& file, const char* bytes, std::size_t size)
{
    if (!write_fully(file.handle, bytes, size))
        return false;
    file.written += size;
    if (file.writes_out && file.written - file.written_out >= writing_out_step)
        write_out(file);
    return true;
}

commit_result put_in_place(written_file& file, const output_place& place, output_kind kind)
{
    if (kind == output_kind::in_place)
        return close_written(file) ? commit_result::placed : commit_result::failed;
    // The rest written out before the file gets a name, so that the rename over the earlier
    // output, and the time the temporary name can be seen, are short.
    if (file.writes_out)
        write_out(file);
    const stops_held held;
    return kind == output_kind::create_new ? put_new(file, place.folder.descriptor, place.name)
                                           : put_replacing(file, place.folder.descriptor, place.name);
}

void discard(written_file& file, const output_place& place)
{
    if (file.is_open)
        close_written(file);
    remove_name(file, place.folder.descriptor);
}
