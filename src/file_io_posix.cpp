// File, console and thread calls on POSIX systems.
#include "file_io.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux moves at most about 2 GiB per read or write call; larger requests are split.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The name of the temporary file while it has one, for the signal handler to remove: a run
// stopped by Ctrl-C, a closed terminal or kill leaves nothing behind.
char named_temporary[PATH_MAX];
volatile std::sig_atomic_t temporary_is_named = 0;

extern "C" void remove_temporary_and_stop(int signal_number)
{
    if (temporary_is_named)
        ::unlink(named_temporary);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_temporary_on_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_stop;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored (nohup).
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal_number, &action, nullptr);
    }
}

bool name_temporary(const native_string& name)
{
    if (name.size() >= sizeof named_temporary)
        return false;
    std::memcpy(named_temporary, name.c_str(), name.size() + 1);
    temporary_is_named = 1;
    return true;
}

void forget_temporary()
{
    temporary_is_named = 0;
}

// A name in `directory` that no other run uses: the process number and a counter.
native_string temporary_name(const native_string& directory, unsigned attempt)
{
    return directory + ".tolpurk-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

constexpr unsigned name_attempts = 100;

// Gives an unnamed file a name, through /proc: linkat cannot take the descriptor itself
// without a privilege.
bool name_unnamed_file(int file, const native_string& name)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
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

bool open_regular_file(const native_string& name, native_handle& file, file_identity& identity)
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

void start_writing_out(native_handle file, std::uint64_t offset, std::size_t size)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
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
    status.writable = ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
    status.identity = identity_of(found);
    status.attributes = static_cast<std::uint32_t>(found.st_mode & 07777);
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
    file = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    return file >= 0;
}

bool create_temporary_file(const native_string& directory, native_handle& file, native_string& name)
{
    remove_temporary_on_signals();
    name.clear();
    // An unnamed file vanishes with the program, even on kill -9; it is named at the end
    // through /proc, so it is of use only where /proc is there.
    if (::access("/proc/self/fd", X_OK) == 0) {
        file = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file >= 0)
            return true;
        // Only a file system without unnamed files falls back to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        name = temporary_name(directory, attempt);
        if (!name_temporary(name))
            return false;
        file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0)
            return true;
        forget_temporary();
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool set_attributes(native_handle file, const native_string&, std::uint32_t attributes)
{
    return ::fchmod(file, static_cast<mode_t>(attributes)) == 0;
}

bool put_in_place(native_handle file, const native_string& temporary_name_given,
                  const native_string& directory, const native_string& target)
{
    native_string name = temporary_name_given;
    if (name.empty()) {
        // Give the unnamed file a name beside the target; rename cannot take it nameless.
        bool linked = false;
        for (unsigned attempt = 0; attempt < name_attempts && !linked; ++attempt) {
            name = temporary_name(directory, attempt);
            if (!name_temporary(name))
                break;
            linked = name_unnamed_file(file, name);
            if (!linked) {
                forget_temporary();
                if (errno != EEXIST)
                    break;
            }
        }
        if (!linked) {
            ::close(file);
            return false;
        }
    }
    const bool closed = ::close(file) == 0;
    if (!closed || ::rename(name.c_str(), target.c_str()) != 0) {
        ::unlink(name.c_str());
        forget_temporary();
        return false;
    }
    forget_temporary();
    return true;
}

bool put_in_place_as_new(native_handle file, const native_string& temporary_name, const native_string& target)
{
    bool placed;
    if (temporary_name.empty()) {
        placed = name_unnamed_file(file, target);
        // A file that cannot be closed whole must not stay under the name.
        if (::close(file) != 0 && placed) {
            ::unlink(target.c_str());
            placed = false;
        }
        return placed;
    }
    placed = ::close(file) == 0 && ::link(temporary_name.c_str(), target.c_str()) == 0;
    ::unlink(temporary_name.c_str());
    forget_temporary();
    return placed;
}

bool name_is_taken(const native_string& name, bool& taken)
{
    struct stat status {};
    taken = ::lstat(name.c_str(), &status) == 0;
    return taken || errno == ENOENT;
}

void discard_temporary_file(native_handle file, const native_string& name)
{
    ::close(file);
    if (!name.empty())
        ::unlink(name.c_str());
    forget_temporary();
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

bool start_thread(thread_handle& thread, void (*body)(void*), void* argument)
{
    thread.body = body;
    thread.argument = argument;
    const auto run = [](void* raw) -> void* {
        const thread_handle* started = static_cast<thread_handle*>(raw);
        started->body(started->argument);
        return nullptr;
    };
    pthread_t id;
    if (::pthread_create(&id, nullptr, run, &thread) != 0)
        return false;
    static_assert(sizeof id <= sizeof thread.id, "a thread's id fits in the handle");
    std::memcpy(&thread.id, &id, sizeof id);
    return true;
}

void join_thread(thread_handle& thread)
{
    pthread_t id;
    std::memcpy(&id, &thread.id, sizeof id);
    ::pthread_join(id, nullptr);
}

struct semaphore {
    sem_t counter;
};

semaphore* make_semaphore(unsigned initial)
{
    semaphore* made = new (std::nothrow) semaphore;
    if (made != nullptr && ::sem_init(&made->counter, 0, initial) != 0) {
        delete made;
        return nullptr;
    }
    return made;
}

void free_semaphore(semaphore* counter)
{
    if (counter == nullptr)
        return;
    ::sem_destroy(&counter->counter);
    delete counter;
}

void wait_semaphore(semaphore* counter)
{
    while (::sem_wait(&counter->counter) != 0 && errno == EINTR) {
    }
}

void post_semaphore(semaphore* counter)
{
    ::sem_post(&counter->counter);
}
