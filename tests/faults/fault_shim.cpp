// Loaded with LD_PRELOAD into the program: makes the k-th call of one kind misbehave.
//   PLOMTRIX_FAULT_CALL   stat, lstat, open, fstat, read, write, close, fchmod, fchown,
//                         linkat, rename, renameat2, link, readlink, setxattr or malloc; lstat is
//                         any status taken without following a link (fstatat with
//                         AT_SYMLINK_NOFOLLOW), open any open or openat, rename renameat too
//   PLOMTRIX_FAULT_AT     k, counting from 1, or "every" for every call of the kind
//   PLOMTRIX_FAULT_ROLE   i, d, h or o (see the report below): count only the calls on that
//                         role, so that a fault lands on, say, the output's first open
//                         however many calls on other files come before
//   PLOMTRIX_FAULT_MODE   fail (return the error below), short (move half the bytes asked,
//                         at least one), shrink (read: first cut the file to half its size),
//                         regular (stat: report a regular file, whatever is there, as if the
//                         name were swapped between the check and the open), swap (open:
//                         first put a hard link to the file "input" in the name's place), or
//                         signal (make the call, then raise the signal below)
//   PLOMTRIX_FAULT_ERRNO  the error number for fail, the signal number for signal
//   PLOMTRIX_NO_UNNAMED_FILES  any value: every open of an unnamed file (O_TMPFILE) fails
//                         with EOPNOTSUPP, as on a file system without them, uncounted
//   PLOMTRIX_RENAMES_AS_FUSEFAT  any value: names as fusefat 0.3 has them, uncounted: no hard
//                         link (EPERM), no rename that refuses to replace (EINVAL), and a
//                         rename over any existing name fails with EEXIST
//   PLOMTRIX_WRITE_DELAY_MS  every write first sleeps this long: a slow disk
//   PLOMTRIX_OCCUPY_NAME  a name that another program takes while the run writes its output
//                         (at its first write), as PLOMTRIX_OCCUPY_KIND says: file (a file
//                         holding "taken"), directory, or link (a symbolic link to the file
//                         PLOMTRIX_OCCUPY_TARGET names)
//   PLOMTRIX_OCCUPY_LATE  any value: the name is taken later, just after the run's first
//                         hard link has failed, as it does where the file system has none
//   PLOMTRIX_OCCUPY_SWAP  the name is taken from the program itself, once it has made a file
//                         of that name: at the first write to that file, the file is removed
//                         and the name taken; with "fail", that write then fails (EIO); with
//                         "full", that write fails as on a full disk (ENOSPC) and the name is
//                         taken only when the program goes to remove it: just before its
//                         unlinkat of that name, the file is removed and the name taken
//   PLOMTRIX_SPEED_REPORT a file that receives what shows the run's speed paths: the largest
//                         read asked of the input, and the requests to write the output
//                         out to disk (sync_file_range): how many, their smallest and
//                         largest sizes but the last's, the last's, and their flags together
//   PLOMTRIX_FAULT_REPORT a file that receives, for each kind, how many calls were made and
//                         on what: i for the input (a name ending in "input") and every
//                         name looked up before it is open, on the way to it; d for a
//                         folder opened to work in, or a name looked up on the way to the
//                         output (O_PATH); h for a file only held open (O_PATH) once the
//                         output is written; o for anything else the program opened, O for
//                         that once written to; - for calls on no file
// The real calls are made as system calls, so nothing here depends on finding the next
// definition of a symbol.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

enum call_kind {
    stat_call, lstat_call, open_call, fstat_call, read_call, write_call, close_call, fchmod_call,
    fchown_call, linkat_call, rename_call, renameat2_call, link_call, readlink_call, setxattr_call, malloc_call, kinds
};
const char* const kind_names[kinds] = {"stat",   "lstat",  "open",   "fstat",  "read",      "write",
                                       "close",  "fchmod", "fchown", "linkat", "rename",    "renameat2",
                                       "link",   "readlink", "setxattr", "malloc"};

constexpr long most_roles = 512;
constexpr long every_call = -1;
constexpr int most_files = 256;

struct fault_plan {
    int kind = -1;
    long at = 0;
    char role = 0;  // 0: calls on anything count
    long role_calls = 0;
    char mode[16] = "fail";
    int error = EIO;
    long write_delay_ms = 0;
    bool no_unnamed_files = false;
    bool renames_as_fusefat = false;
    size_t largest_input_read = 0;
    long write_outs = 0;
    long long smallest_write_out = 0;  // of those before the last
    long long largest_write_out = 0;
    long long last_write_out = 0;
    unsigned write_out_flags = 0;
    bool occupied = false;
    int made_at_the_name = -1;  // the program's own file at PLOMTRIX_OCCUPY_NAME, for PLOMTRIX_OCCUPY_SWAP
    bool input_opened = false;    // calls before have the role i
    bool output_written = false;  // calls on the output from then on have the role O
    long calls[kinds] = {};
    char roles[kinds][most_roles] = {};
    char file_roles[most_files] = {};
};
fault_plan plan;
bool planned = false;

// Reads the plan on the first intercepted call: getenv needs no allocation.
void read_plan()
{
    planned = true;
    const char* kind = std::getenv("PLOMTRIX_FAULT_CALL");
    for (int i = 0; kind != nullptr && i < kinds; ++i)
        if (std::strcmp(kind, kind_names[i]) == 0)
            plan.kind = i;
    if (const char* at = std::getenv("PLOMTRIX_FAULT_AT"))
        plan.at = std::strcmp(at, "every") == 0 ? every_call : std::atol(at);
    if (const char* role = std::getenv("PLOMTRIX_FAULT_ROLE"))
        plan.role = role[0];
    if (const char* mode = std::getenv("PLOMTRIX_FAULT_MODE"))
        std::strncpy(plan.mode, mode, sizeof plan.mode - 1);
    if (const char* error = std::getenv("PLOMTRIX_FAULT_ERRNO"))
        plan.error = std::atoi(error);
    if (const char* delay = std::getenv("PLOMTRIX_WRITE_DELAY_MS"))
        plan.write_delay_ms = std::atol(delay);
    plan.no_unnamed_files = std::getenv("PLOMTRIX_NO_UNNAMED_FILES") != nullptr;
    plan.renames_as_fusefat = std::getenv("PLOMTRIX_RENAMES_AS_FUSEFAT") != nullptr;
}

// A call that fusefat 0.3 refuses, with its error.
long refused_as_fusefat(int error)
{
    errno = error;
    return -1;
}

bool mode_is(const char* mode)
{
    return std::strcmp(plan.mode, mode) == 0;
}

bool names_the_input(const char* path)
{
    const size_t length = std::strlen(path);
    return length >= 5 && std::strcmp(path + length - 5, "input") == 0;
}

char role_of_name(const char* path, int flags = 0)
{
    if (!plan.input_opened)
        return 'i';
    if ((flags & O_DIRECTORY) != 0)
        return 'd';
    if (names_the_input(path))
        return 'i';
    if ((flags & O_PATH) != 0)
        return plan.output_written ? 'h' : 'd';
    return 'o';
}

char role_of_file(int file)
{
    const char role = file >= 0 && file < most_files && plan.file_roles[file] != 0 ? plan.file_roles[file] : '-';
    return role == 'o' && plan.output_written ? 'O' : role;
}

// Counts the call and notes its role; true when this is the one to disturb.
bool strikes(call_kind kind, char role)
{
    if (!planned)
        read_plan();
    const long call = ++plan.calls[kind];
    if (call < most_roles)
        plan.roles[kind][call - 1] = role;
    if (plan.kind != kind || (plan.role != 0 && plan.role != role))
        return false;
    const long counted = plan.role != 0 ? ++plan.role_calls : call;
    return counted == plan.at || plan.at == every_call;
}

long failed()
{
    errno = plan.error;
    return -1;
}

// The end of a disturbed call in the modes that let it happen: a signal, raised once the call
// is made, as if it had come from outside just then.
long then_disturbed(long result)
{
    if (mode_is("signal")) {
        const int error = errno;
        // Not raise: the C library refuses to raise the two signals it keeps for itself.
        ::syscall(SYS_kill, ::syscall(SYS_getpid), plan.error);
        errno = error;
    }
    return result;
}

// Writes the counts and roles when the program ends.
__attribute__((destructor)) void report_calls()
{
    const char* path = std::getenv("PLOMTRIX_FAULT_REPORT");
    if (path == nullptr)
        return;
    static char text[kinds * (most_roles + 32)];
    int length = 0;
    for (int i = 0; i < kinds; ++i)
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s %ld %s\n",
                                kind_names[i], plan.calls[i], plan.roles[i]);
    const int file = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (file >= 0) {
        ::syscall(SYS_write, file, text, length);
        ::syscall(SYS_close, file);
    }
}

__attribute__((destructor)) void report_speed_paths()
{
    const char* path = std::getenv("PLOMTRIX_SPEED_REPORT");
    if (path == nullptr)
        return;
    char text[256];
    const int length = std::snprintf(text, sizeof text, "largest_input_read %zu\nwrite_outs %ld %lld %lld %lld %u\n",
                                     plan.largest_input_read, plan.write_outs, plan.smallest_write_out,
                                     plan.largest_write_out, plan.last_write_out, plan.write_out_flags);
    const int file = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (file >= 0) {
        ::syscall(SYS_write, file, text, length);
        ::syscall(SYS_close, file);
    }
}

// What another program does to the output's name, when the plan says so.
void take_the_name()
{
    const char* name = std::getenv("PLOMTRIX_OCCUPY_NAME");
    const char* kind = std::getenv("PLOMTRIX_OCCUPY_KIND");
    if (name == nullptr || kind == nullptr)
        return;
    if (std::strcmp(kind, "directory") == 0) {
        ::syscall(SYS_mkdirat, AT_FDCWD, name, 0700);
    } else if (std::strcmp(kind, "link") == 0) {
        ::syscall(SYS_symlinkat, std::getenv("PLOMTRIX_OCCUPY_TARGET"), AT_FDCWD, name);
    } else {
        const long file = ::syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::syscall(SYS_write, file, "taken", 5);
        ::syscall(SYS_close, file);
    }
}

// A call on the output's names or descriptor: the fault, or the call and what follows it.
template <typename call_function>
int disturbed_call(call_kind kind, char role, call_function call)
{
    const bool struck = strikes(kind, role);
    if (struck && mode_is("fail"))
        return static_cast<int>(failed());
    const long result = call();
    return static_cast<int>(struck ? then_disturbed(result) : result);
}

}  // namespace

extern "C" {

int fstatat(int directory, const char* path, struct stat* status, int flags)
{
    const bool follows = (flags & AT_SYMLINK_NOFOLLOW) == 0;
    if (strikes(follows ? stat_call : lstat_call, role_of_name(path))) {
        if (mode_is("fail") || !follows)
            return static_cast<int>(failed());
        const long result = ::syscall(SYS_newfstatat, directory, path, status, flags);
        status->st_mode = (status->st_mode & ~S_IFMT) | S_IFREG;
        return static_cast<int>(result);
    }
    return static_cast<int>(::syscall(SYS_newfstatat, directory, path, status, flags));
}

int fstatat64(int directory, const char* path, struct stat64* status, int flags) __attribute__((alias("fstatat")));

int stat(const char* path, struct stat* status)
{
    return fstatat(AT_FDCWD, path, status, 0);
}

int stat64(const char* path, struct stat64* status) __attribute__((alias("stat")));

int lstat(const char* path, struct stat* status)
{
    return fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

int lstat64(const char* path, struct stat64* status) __attribute__((alias("lstat")));

int openat(int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (!planned)
        read_plan();
    if (plan.no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char role = role_of_name(path, (flags & O_TMPFILE) == O_TMPFILE ? 0 : flags);
    const bool struck = strikes(open_call, role);
    if (struck && mode_is("fail"))
        return static_cast<int>(failed());
    if (struck && mode_is("swap")) {
        ::syscall(SYS_unlinkat, directory, path, 0);
        ::syscall(SYS_linkat, AT_FDCWD, "input", directory, path, 0);
    }
    const int file = static_cast<int>(::syscall(SYS_openat, directory, path, flags, mode));
    if (file >= 0 && file < most_files)
        plan.file_roles[file] = role;
    if (file >= 0 && (flags & O_PATH) == 0 && names_the_input(path))
        plan.input_opened = true;
    const char* occupied_name = std::getenv("PLOMTRIX_OCCUPY_NAME");
    if (file >= 0 && (flags & O_CREAT) != 0 && occupied_name != nullptr && std::strcmp(path, occupied_name) == 0 &&
        std::getenv("PLOMTRIX_OCCUPY_SWAP") != nullptr)
        plan.made_at_the_name = file;
    return struck ? static_cast<int>(then_disturbed(file)) : file;
}

int openat64(int directory, const char* path, int flags, ...) __attribute__((alias("openat")));

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int fstat(int file, struct stat* status)
{
    if (strikes(fstat_call, role_of_file(file)))
        return static_cast<int>(failed());
    return static_cast<int>(::syscall(SYS_fstat, file, status));
}

int fstat64(int file, struct stat64* status)
{
    if (strikes(fstat_call, role_of_file(file)))
        return static_cast<int>(failed());
    return static_cast<int>(::syscall(SYS_fstat, file, status));
}

ssize_t read(int file, void* into, size_t size)
{
    if (role_of_file(file) == 'i' && size > plan.largest_input_read)
        plan.largest_input_read = size;
    if (strikes(read_call, role_of_file(file))) {
        if (mode_is("fail"))
            return failed();
        if (mode_is("short") && size > 1)
            size /= 2;
        if (mode_is("shrink")) {
            struct stat status {};
            ::syscall(SYS_fstat, file, &status);
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
            ::syscall(SYS_truncate, path, status.st_size / 2);
        }
    }
    return ::syscall(SYS_read, file, into, size);
}

// Whether the plan is PLOMTRIX_OCCUPY_SWAP=full: the program's file at the name fills the disk.
bool fills_the_disk()
{
    const char* swap = std::getenv("PLOMTRIX_OCCUPY_SWAP");
    return swap != nullptr && std::strcmp(swap, "full") == 0;
}

ssize_t write(int file, const void* bytes, size_t size)
{
    const bool on_output = role_of_file(file) == 'o' || role_of_file(file) == 'O';
    const bool swapping = std::getenv("PLOMTRIX_OCCUPY_SWAP") != nullptr;
    if (fills_the_disk() && file == plan.made_at_the_name) {
        errno = ENOSPC;
        return -1;
    }
    if (on_output && !fills_the_disk() && !plan.occupied && std::getenv("PLOMTRIX_OCCUPY_LATE") == nullptr &&
        (!swapping || file == plan.made_at_the_name)) {
        plan.occupied = true;
        if (swapping)
            ::syscall(SYS_unlinkat, AT_FDCWD, std::getenv("PLOMTRIX_OCCUPY_NAME"), 0);
        take_the_name();
        if (swapping && std::strcmp(std::getenv("PLOMTRIX_OCCUPY_SWAP"), "fail") == 0) {
            errno = EIO;
            return -1;
        }
    }
    if (plan.write_delay_ms > 0) {
        const timespec delay{plan.write_delay_ms / 1000, (plan.write_delay_ms % 1000) * 1'000'000};
        ::nanosleep(&delay, nullptr);
    }
    if (strikes(write_call, role_of_file(file))) {
        if (mode_is("fail"))
            return failed();
        if (mode_is("short") && size > 1)
            size /= 2;
    }
    const long written = ::syscall(SYS_write, file, bytes, size);
    plan.output_written = plan.output_written || (on_output && written > 0);
    return written;
}

int close(int file)
{
    const char role = role_of_file(file);
    if (file >= 0 && file < most_files)
        plan.file_roles[file] = 0;
    const long closed = ::syscall(SYS_close, file);
    // A failed close has still released the descriptor, as on Linux.
    if (strikes(close_call, role))
        return static_cast<int>(failed());
    return static_cast<int>(closed);
}

int fchmod(int file, mode_t mode)
{
    return disturbed_call(fchmod_call, role_of_file(file), [&] { return ::syscall(SYS_fchmod, file, mode); });
}

int fchown(int file, uid_t owner, gid_t group)
{
    return disturbed_call(fchown_call, role_of_file(file), [&] { return ::syscall(SYS_fchown, file, owner, group); });
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags)
{
    // A link to "." by a descriptor only asks whether such links may be made: it makes none.
    const bool asks = (flags & AT_EMPTY_PATH) != 0 && std::strcmp(to, ".") == 0;
    const int result = disturbed_call(linkat_call, asks ? '-' : 'o', [&] {
        return plan.renames_as_fusefat ? refused_as_fusefat(EPERM)
                                       : ::syscall(SYS_linkat, from_directory, from, to_directory, to, flags);
    });
    if (result != 0 && std::getenv("PLOMTRIX_OCCUPY_LATE") != nullptr && !plan.occupied) {
        const int error = errno;
        plan.occupied = true;
        take_the_name();
        errno = error;
    }
    return result;
}

int renameat(int from_directory, const char* from, int to_directory, const char* to)
{
    return disturbed_call(rename_call, 'o', [&] {
        struct stat there {};
        if (plan.renames_as_fusefat && ::syscall(SYS_newfstatat, to_directory, to, &there, AT_SYMLINK_NOFOLLOW) == 0)
            return refused_as_fusefat(EEXIST);
        return ::syscall(SYS_renameat2, from_directory, from, to_directory, to, 0);
    });
}

int rename(const char* from, const char* to)
{
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int sync_file_range(int file, off64_t offset, off64_t size, unsigned int flags)
{
    if (plan.write_outs > 0) {
        const long long before_last = plan.last_write_out;
        plan.smallest_write_out = plan.write_outs == 1 ? before_last : std::min(plan.smallest_write_out, before_last);
        plan.largest_write_out = std::max(plan.largest_write_out, before_last);
    }
    ++plan.write_outs;
    plan.last_write_out = size;
    plan.write_out_flags |= flags;
    return static_cast<int>(::syscall(SYS_sync_file_range, file, offset, size, flags));
}

int unlinkat(int directory, const char* path, int flags)
{
    const char* occupied_name = std::getenv("PLOMTRIX_OCCUPY_NAME");
    if (fills_the_disk() && !plan.occupied && occupied_name != nullptr && std::strcmp(path, occupied_name) == 0) {
        plan.occupied = true;
        ::syscall(SYS_unlinkat, AT_FDCWD, occupied_name, 0);
        take_the_name();
    }
    return static_cast<int>(::syscall(SYS_unlinkat, directory, path, flags));
}

int fsetxattr(int file, const char* name, const void* value, size_t size, int flags)
{
    return disturbed_call(setxattr_call, role_of_file(file),
                          [&] { return ::syscall(SYS_fsetxattr, file, name, value, size, flags); });
}

ssize_t readlinkat(int directory, const char* path, char* into, size_t size)
{
    if (strikes(readlink_call, 'o'))
        return failed();
    return ::syscall(SYS_readlinkat, directory, path, into, size);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags)
{
    return disturbed_call(renameat2_call, 'o', [&] {
        return plan.renames_as_fusefat && (flags & RENAME_NOREPLACE) != 0
                   ? refused_as_fusefat(EINVAL)
                   : ::syscall(SYS_renameat2, from_directory, from, to_directory, to, flags);
    });
}

int link(const char* from, const char* to)
{
    return disturbed_call(link_call, 'o', [&] { return ::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0); });
}

void* malloc(size_t size)
{
    if (strikes(malloc_call, '-')) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    if (strikes(malloc_call, '-')) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

}  // extern "C"
