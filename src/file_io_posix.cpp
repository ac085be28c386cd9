// File and console calls on Linux.
#include "file_io.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Linux moves at most about 2 GiB per read or write call; larger requests are split.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The name of the temporary file while it has one, for the signal handler to remove: a run
// stopped by Ctrl-C, a closed terminal or kill leaves nothing behind. Signals are held back
// while the name is written, so that the handler only ever sees a whole one. An unnamed
// file needs no handler: it vanishes with the program.
char named_temporary[PATH_MAX];
volatile std::sig_atomic_t temporary_is_named = 0;

// Every signal whose default action ends the program and that can be caught, but SIGXFSZ,
// which is ignored.
constexpr int stopping_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                    SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                    SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
                                    SIGSTKFLT,
#endif
#ifdef SIGPWR
                                    SIGPWR,
#endif
};

extern "C" void remove_temporary_and_stop(int signal_number)
{
    if (temporary_is_named)
        ::unlink(named_temporary);
    // The signal is blocked while its handler runs: raised again, it ends the program as it
    // would have, once the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void handle_signal(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    // A signal ignored by whoever started the program stays ignored (nohup).
    if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
        ::sigaction(signal_number, &previous, nullptr);
}

// A file-size limit is a failed write like any other (EFBIG), not the end of the program.
void ignore_file_size_limit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

// Installed once, when the first named temporary file is made.
void remove_temporary_on_stops()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal_number : stopping_signals)
        handle_signal(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        handle_signal(signal_number);
}

// Signals held back while `make_temporary` or `defer_stops` runs, and the mask to restore.
sigset_t every_signal()
{
    sigset_t all;
    sigfillset(&all);
    return all;
}
sigset_t mask_before_deferral;

// Runs `make`, which makes the file `name`, with every signal blocked, and hands the name to
// the signal handler when it was made: no signal can come between the two.
template <typename make_function>
creation make_temporary(const native_string& name, make_function make)
{
    if (name.size() >= sizeof named_temporary)
        return creation::failed;
    const sigset_t all = every_signal();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &all, &before);
    const creation made = make();
    const int error = errno;
    if (made == creation::done) {
        std::memcpy(named_temporary, name.c_str(), name.size() + 1);
        temporary_is_named = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return made;
}

creation creation_from(int result)
{
    if (result >= 0)
        return creation::done;
    return errno == EEXIST ? creation::name_taken : creation::failed;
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

bool open_regular_file(const native_string& name, native_handle& file, file_identity& identity,
                       std::uint64_t& reported_size)
{
    // The type is checked before opening: opening a device can act on it.
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return false;
    // O_NONBLOCK and O_NOCTTY in case the name is swapped for a FIFO or a terminal meanwhile.
    file = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat opened {};
    if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !(identity_of(opened) == identity_of(named))) {
        ::close(file);
        return false;
    }
    identity = identity_of(opened);
    reported_size = static_cast<std::uint64_t>(opened.st_size);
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

bool inspect_file(const native_string& name, file_status& status)
{
    struct stat found {};
    if (::stat(name.c_str(), &found) != 0) {
        status.kind = file_kind::missing;
        return errno == ENOENT;
    }
    status.kind = S_ISREG(found.st_mode)   ? file_kind::regular
                  : S_ISDIR(found.st_mode) ? file_kind::directory
                                           : file_kind::other;
    // A file that no one may write is read-only for root too, who could write it anyway.
    status.writable = ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 && (found.st_mode & 0222) != 0;
    status.identity = identity_of(found);
    status.attributes = static_cast<std::uint32_t>(found.st_mode & 07777);
    status.owner = found.st_uid;
    status.group = found.st_gid;
    return true;
}

bool follow_links(const native_string& name, native_string& target)
{
    target = name;
    for (int depth = 0; depth < 40; ++depth) {
        char link[PATH_MAX];
        const ssize_t size = ::readlink(target.c_str(), link, sizeof link);
        if (size < 0)
            return errno == EINVAL || errno == ENOENT;  // not a link, or nothing there yet
        if (static_cast<std::size_t>(size) == sizeof link)
            return false;
        const native_string next(link, static_cast<std::size_t>(size));
        // A relative link is read from the directory that holds it.
        const std::size_t slash = target.rfind('/');
        target = next.front() == '/' || slash == native_string::npos ? next : target.substr(0, slash + 1) + next;
    }
    return false;
}

bool open_in_place(const native_string& name, native_handle& file)
{
    ignore_file_size_limit();
    // Never truncated on opening: only once the descriptor shows a device or a FIFO is it
    // written, so that a name swapped for a regular file (the input, say) is left alone.
    file = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat opened {};
    if (::fstat(file, &opened) != 0 || S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) {
        ::close(file);
        return false;
    }
    return true;
}

creation create_unnamed_file(const native_string& directory, native_handle& file)
{
    ignore_file_size_limit();
    // An unnamed file vanishes with the program, even on kill -9; it is named at the end
    // through /proc, so it is of use only where /proc is there.
    if (::access("/proc/self/fd", X_OK) != 0)
        return creation::unsupported;
    file = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file >= 0)
        return creation::done;
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? creation::unsupported : creation::failed;
}

creation create_temporary_file(const native_string& name, native_handle& file)
{
    ignore_file_size_limit();
    remove_temporary_on_stops();
    return make_temporary(name, [&] {
        file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return creation_from(file);
    });
}

creation name_unnamed_file(native_handle file, const native_string& name)
{
    // Through /proc: linkat cannot take the descriptor itself without a privilege.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    return make_temporary(name, [&] {
        return creation_from(::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW));
    });
}

std::uint64_t process_number()
{
    return static_cast<std::uint64_t>(::getpid());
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

bool replace_file(const native_string& from, const native_string& target)
{
    return ::rename(from.c_str(), target.c_str()) == 0;
}

creation place_new_file(const native_string& from, const native_string& target)
{
    // Renaming that refuses to replace works on file systems without hard links (FAT);
    // linking is the way where renaming cannot refuse (an older kernel or file system).
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return creation::done;
    if (errno != EINVAL && errno != ENOSYS)
        return creation_from(-1);
    if (::link(from.c_str(), target.c_str()) != 0)
        return creation_from(-1);
    ::unlink(from.c_str());
    return creation::done;
}

void discard_temporary_file(native_handle file, const native_string& name)
{
    ::close(file);
    if (!name.empty())
        remove_temporary_file(name);
}

void remove_temporary_file(const native_string& name)
{
    ::unlink(name.c_str());
    forget_temporary_file();
}

void forget_temporary_file()
{
    temporary_is_named = 0;
}

void defer_stops()
{
    const sigset_t all = every_signal();
    ::sigprocmask(SIG_BLOCK, &all, &mask_before_deferral);
}

void allow_stops()
{
    ::sigprocmask(SIG_SETMASK, &mask_before_deferral, nullptr);
}

bool name_is_taken(const native_string& name, bool& taken)
{
    struct stat status {};
    taken = ::lstat(name.c_str(), &status) == 0;
    return taken || errno == ENOENT;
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
