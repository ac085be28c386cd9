// Loaded with LD_PRELOAD into the program: makes the k-th call of one kind misbehave.
//   PLOMTRIX_FAULT_CALL   open, fstat, read, write, close or malloc
//   PLOMTRIX_FAULT_AT     k, counting from 1
//   PLOMTRIX_FAULT_MODE   fail (return the error below), short (move half the bytes asked,
//                         at least one), or shrink (read: first cut the file to half its size)
//   PLOMTRIX_FAULT_ERRNO  the error number for fail
//   PLOMTRIX_FAULT_REPORT a file that receives how many calls of each kind were made
// The real calls are made as system calls, so nothing here depends on finding the next
// definition of a symbol.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

enum call_kind { open_call, fstat_call, read_call, write_call, close_call, malloc_call, kinds };
const char* const kind_names[kinds] = {"open", "fstat", "read", "write", "close", "malloc"};

struct fault_plan {
    int kind = -1;
    long at = 0;
    char mode[16] = "fail";
    int error = EIO;
    long calls[kinds] = {};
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
        plan.at = std::atol(at);
    if (const char* mode = std::getenv("PLOMTRIX_FAULT_MODE"))
        std::strncpy(plan.mode, mode, sizeof plan.mode - 1);
    if (const char* error = std::getenv("PLOMTRIX_FAULT_ERRNO"))
        plan.error = std::atoi(error);
}

// Counts the call; true when this is the one to disturb.
bool strikes(call_kind kind)
{
    if (!planned)
        read_plan();
    return ++plan.calls[kind] == plan.at && plan.kind == kind;
}

bool mode_is(const char* mode)
{
    return std::strcmp(plan.mode, mode) == 0;
}

long failed()
{
    errno = plan.error;
    return -1;
}

// Writes the counts when the program ends.
__attribute__((destructor)) void report_calls()
{
    const char* path = std::getenv("PLOMTRIX_FAULT_REPORT");
    if (path == nullptr)
        return;
    char text[256];
    int length = 0;
    for (int i = 0; i < kinds; ++i)
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s %ld\n",
                                kind_names[i], plan.calls[i]);
    const int file = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (file >= 0) {
        ::syscall(SYS_write, file, text, length);
        ::syscall(SYS_close, file);
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (strikes(open_call))
        return static_cast<int>(failed());
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int fstat(int file, struct stat* status)
{
    if (strikes(fstat_call))
        return static_cast<int>(failed());
    return static_cast<int>(::syscall(SYS_fstat, file, status));
}

int fstat64(int file, struct stat64* status)
{
    if (strikes(fstat_call))
        return static_cast<int>(failed());
    return static_cast<int>(::syscall(SYS_fstat, file, status));
}

ssize_t read(int file, void* into, size_t size)
{
    if (strikes(read_call)) {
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

ssize_t write(int file, const void* bytes, size_t size)
{
    if (strikes(write_call)) {
        if (mode_is("fail"))
            return failed();
        if (mode_is("short") && size > 1)
            size /= 2;
    }
    return ::syscall(SYS_write, file, bytes, size);
}

int close(int file)
{
    const long closed = ::syscall(SYS_close, file);
    // A failed close has still released the descriptor, as on Linux.
    if (strikes(close_call))
        return static_cast<int>(failed());
    return static_cast<int>(closed);
}

void* malloc(size_t size)
{
    if (strikes(malloc_call)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    if (strikes(malloc_call)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

}  // extern "C"
