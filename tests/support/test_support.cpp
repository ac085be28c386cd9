// Helpers shared by the tests; POSIX only.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <sstream>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Uses `base` when given, else TMPDIR when it is set and not empty, else /tmp. mkdtemp replaces
// the X's in place and creates the directory with mode 0700; if that fails, the constructor throws
// and no object exists.
temp_directory::temp_directory(const std::string& base)
{
    const char* temporary = std::getenv("TMPDIR");
    const std::string under = !base.empty() ? base : temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    std::string pattern = under + "/plomtrix-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    path = pattern;
}

namespace {

// Empties the folder open as `folder`, each name taken relative to the folder that holds it:
// a test may leave paths longer than the system takes from the root. Links are removed, not
// followed; a folder its owner made read-only is opened up first.
void remove_everything_in(int folder)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so listing a
    // duplicate keeps `folder` open for the unlinkat calls below.
    const int listed = ::dup(folder);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    // All the names are gathered and the listing is closed before anything is removed, so readdir
    // never walks a folder that is being changed.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        // With flags 0, unlinkat removes files and links. On Linux a folder makes it fail with
        // EISDIR, the only failure handled further; any other failure leaves the entry where it
        // is.
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        ::fchmodat(folder, name.c_str(), S_IRWXU, 0);
        // O_NOFOLLOW makes the open fail on a link, which is then not entered. The chmod before it
        // lets the folder be listed and emptied.
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            // The recursion goes as deep as the folders nest and keeps one descriptor open per
            // level.
            remove_everything_in(inner);
            ::close(inner);
        }
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

// Failures are ignored so the destructor never throws; rmdir simply fails if anything stayed
// behind.
temp_directory::~temp_directory()
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        remove_everything_in(folder);
        ::close(folder);
    }
    ::rmdir(path.c_str());
}

std::string read_file(const std::string& path)
{
    // Binary mode keeps the bytes as they are. Only a failed open throws, and an empty file gives
    // "".
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void write_file(const std::string& path, const std::string& contents)
{
    // A file that cannot be opened leaves the stream failed, so the flush check throws for it as
    // well as for a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const byte_vector& contents)
{
    write_file(path, as_text(contents));
}

bool file_exists(const std::string& path)
{
    struct stat status {};
    // lstat looks at a link itself, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> list_directory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr)
        throw std::runtime_error("cannot list " + path);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

byte_vector random_bytes(std::size_t count, std::uint32_t seed)
{
    // The same seed and count always give the same bytes, each one the low eight bits of one
    // mt19937 output.
    std::mt19937 generator(seed);
    byte_vector bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

std::string as_text(const byte_vector& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

started_program start_program(const std::string& directory, const std::vector<std::string>& arguments,
                              const run_options& options)
{
    const std::string& program = options.program;
    started_program started;
    // Owned by the result, so out and err last until finish_program reads them.
    started.capture = std::make_unique<temp_directory>();
    const std::string out_path = started.capture->path + "/out";
    const std::string err_path = started.capture->path + "/err";

    // Built before the fork: the child of a process with threads should only make system calls.
    std::vector<char*> argv;
    // execvp then finds wine through PATH, and the program's path becomes wine's first argument.
    if (is_windows_program(program))
        argv.push_back(const_cast<char*>("wine"));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::vector<gid_t> extra_groups(options.extra_groups.begin(), options.extra_groups.end());
    int gone[2] = {-1, -1};
    // The read end is closed at once, so the child's first write to standard output raises
    // SIGPIPE. That kills it under the default disposition, or the write fails with EPIPE when
    // SIGPIPE is the ignored signal.
    if (options.reader_gone && (::pipe(gone) != 0 || ::close(gone[0]) != 0))
        throw std::runtime_error("cannot make a pipe");
    started.pid = ::fork();
    if (started.pid < 0)
        throw std::runtime_error("cannot fork");
    if (started.pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Each setup failure in the child exits with its own status: 126 for the descriptors and
        // the folder, 125 for the limits and the identity, and 127 when exec fails.
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(options.reader_gone ? gone[1] : out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        // Signals act as they do on a terminal, whatever the test runner ignores.
        for (int signal_number = 1; signal_number < NSIG; ++signal_number)
            ::signal(signal_number, SIG_DFL);
        // Set after the reset, so it is the only signal ignored; an ignored disposition survives
        // execvp.
        if (options.ignored_signal != 0)
            ::signal(options.ignored_signal, SIG_IGN);
        // Soft and hard limits are set alike, so a process without privilege cannot raise them
        // again.
        const rlimit file_size = {options.file_size_limit, options.file_size_limit};
        const rlimit memory = {options.memory_limit, options.memory_limit};
        // A signal that dumps core leaves no core file in the run's directory.
        const rlimit no_core = {0, 0};
        // The groups and the group are changed before setuid, because once root is given up the
        // process may no longer change them.
        if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || (options.file_size_limit != 0 && ::setrlimit(RLIMIT_FSIZE, &file_size) != 0) ||
            (options.memory_limit != 0 && ::setrlimit(RLIMIT_AS, &memory) != 0) ||
            (options.user != 0 && (::setgroups(extra_groups.size(), extra_groups.data()) != 0 ||
                                   ::setgid(options.user) != 0 || ::setuid(options.user) != 0)))
            ::_exit(125);
        // The alarm outlives exec: a program that hangs is killed instead of hanging the test.
        ::alarm(options.seconds_allowed);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Now only the child holds the write end, and the pipe has no reader anywhere.
    if (options.reader_gone)
        ::close(gone[1]);
    return started;
}

program_result finish_program(started_program& started)
{
    int wait_status = 0;
    // Retried on EINTR. A run killed by its alarm gives status -1, with `signal` set to SIGALRM.
    while (::waitpid(started.pid, &wait_status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for the program");
    program_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    result.out = read_file(started.capture->path + "/out");
    result.err = read_file(started.capture->path + "/err");
    return result;
}

// Polls about once a millisecond. `waited` counts the looks, so 0 means one look; since usleep may
// oversleep, the real wait can exceed `milliseconds`.
bool ends_within(const started_program& started, unsigned milliseconds)
{
    for (unsigned waited = 0;; ++waited) {
        // Looked at, not collected: finish_program still waits for it.
        siginfo_t ended {};
        // WNOWAIT leaves the child still to be collected. With WNOHANG, si_pid stays 0 while the
        // child runs, and EINTR counts as a look that saw nothing.
        if (::waitid(P_PID, static_cast<id_t>(started.pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR)
            throw std::runtime_error("cannot look at the program");
        if (ended.si_pid != 0)
            return true;
        if (waited == milliseconds)
            return false;
        ::usleep(1000);
    }
}

program_result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                           const run_options& options)
{
    started_program started = start_program(directory, arguments, options);
    return finish_program(started);
}

program_result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                           unsigned seconds_allowed, const std::string& program)
{
    run_options options;
    options.seconds_allowed = seconds_allowed;
    options.program = program;
    return run_program(directory, arguments, options);
}

measured_run run_measured(const std::string& directory, const std::vector<std::string>& arguments,
                          unsigned seconds_allowed, const std::string& program)
{
    temp_directory report;
    // GNU time runs the program: %R gives its minor page faults and %M its peak resident size in
    // KiB. -o writes these to a file kept apart from the program's own output.
    std::vector<std::string> timed = {"-f", "%R %M", "-o", report.path + "/time", program};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    measured_run measured;
    measured.result = run_program(directory, timed, seconds_allowed, "/usr/bin/time");
    // The figures are the last line: GNU time says before them how a failed run ended.
    const std::string lines = read_file(report.path + "/time");
    // Searching from the second-last byte skips the final newline. In "note\n120 3456\n" it finds
    // the first newline and leaves "120 3456\n"; a single line has no earlier newline and is read
    // whole. Figures that cannot be read leave both fields 0.
    const std::size_t last = lines.find_last_of('\n', lines.size() >= 2 ? lines.size() - 2 : 0);
    std::istringstream figures(last == std::string::npos ? lines : lines.substr(last + 1));
    figures >> measured.minor_faults >> measured.peak_kib;
    return measured;
}

std::string program_for_anyone(const temp_directory& place, const std::string& program)
{
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
    const std::string copy = place.path + "/" + program.substr(program.rfind('/') + 1);
    write_file(copy, read_file(program));
    // mkdtemp made the place 0700, and write_file's new file has no execute bits; 0755 lets any
    // user enter the place and run the copy.
    if (::chmod(place.path.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + copy + " runnable by anyone");
    return copy;
}

const char* file_system_name(file_system kind)
{
    switch (kind) {
    case file_system::tmpfs:
        return "tmpfs";
    case file_system::fusefat:
        return "fusefat";
    case file_system::exfat_fuse:
        return "exfat-fuse";
    case file_system::fuse2fs:
        return "fuse2fs";
    }
    return "";
}

namespace {

// The programs each file system's mount takes.
std::vector<const char*> mount_programs(file_system kind)
{
    // These are the programs mount_missing checks; a tmpfs needs none, being mounted by a system
    // call.
    switch (kind) {
    case file_system::tmpfs:
        return {};
    case file_system::fusefat:
        return {"/usr/sbin/mkfs.fat", "/usr/bin/fusefat"};
    case file_system::exfat_fuse:
        return {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/usr/sbin/losetup"};
    case file_system::fuse2fs:
        return {"/usr/sbin/mkfs.ext4", "/usr/bin/fuse2fs"};
    }
    return {};
}

}  // namespace

std::string mount_missing(file_system kind)
{
    // The effective user is checked first, then the first program that cannot be executed is
    // named.
    if (::geteuid() != 0)
        return "needs root to mount a file system";
    for (const char* program : mount_programs(kind))
        if (::access(program, X_OK) != 0)
            return std::string("needs ") + program;
    return "";
}

// `point` reads `place.path`, which works only because `place` is declared before `point` and
// members are built in that order.
mounted_file_system::mounted_file_system(file_system kind) : point(place.path + "/mount")
{
    const std::string image = place.path + "/image";
    // Each step a program; the first that fails says why.
    const auto step = [&](const std::string& program, const std::vector<std::string>& arguments) {
        const program_result result = run_program(place.path, arguments, 60, program);
        if (result.status != 0)
            error = program + " failed (status " + std::to_string(result.status) + "): " + result.out + result.err;
        return result;
    };
    // 0755 lets other users reach the mount point.
    if (::chmod(place.path.c_str(), 0755) != 0 || ::mkdir(point.c_str(), 0755) != 0) {
        error = "cannot make " + point;
        return;
    }
    switch (kind) {
    case file_system::tmpfs:
        mounted = ::mount("plomtrix-test", point.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0;
        if (!mounted)
            error = "cannot mount a tmpfs on " + point;
        return;
    case file_system::fusefat:
        // mkfs.fat -C creates the image itself: 4096 blocks of 1 KiB, so 4 MiB. allow_other lets
        // users besides root in.
        mounted = step("/usr/sbin/mkfs.fat", {"-C", image, "4096"}).status == 0 &&
                  step("/usr/bin/fusefat", {"-o", "rw+,allow_other", image, point}).status == 0;
        return;
    case file_system::fuse2fs:
        // Devices and setuid bits as on a disk of the system's own.
        write_file(image, "");
        // The empty image grows to 32 << 20 = 33554432 bytes. -F makes mkfs.ext4 accept a regular
        // file, and default_permissions has the kernel check file modes.
        mounted = ::truncate(image.c_str(), 32 << 20) == 0 && step("/usr/sbin/mkfs.ext4", {"-q", "-F", image}).status == 0 &&
                  step("/usr/bin/fuse2fs", {"-o", "allow_other,default_permissions,dev,suid", image, point}).status == 0;
        return;
    case file_system::exfat_fuse:
        break;
    }
    // exfat-fuse run by root wants a block device: the image through a loop device.
    write_file(image, "");
    // The image is 8 << 20 bytes, so 8 MiB; a failure returns with `mounted` false and `error`
    // set.
    if (::truncate(image.c_str(), 8 << 20) != 0 || step("/usr/sbin/mkfs.exfat", {image}).status != 0)
        return;
    const program_result loop = step("/usr/sbin/losetup", {"--find", "--show", image});
    if (loop.status != 0)
        return;
    // --show prints the device taken; its first line is kept for the destructor to release.
    device = loop.out.substr(0, loop.out.find('\n'));
    mounted = step("/usr/sbin/mount.exfat-fuse", {"-o", "allow_other", device, point}).status == 0;
}

// Members are destroyed after this body, so `place`, which holds the image and the mount point,
// goes only after the unmount. The loop device is detached after the mount that used it.
mounted_file_system::~mounted_file_system()
{
    // A FUSE driver still busy is let go lazily: the place is removed after this either way.
    if (mounted && ::umount(point.c_str()) != 0)
        ::umount2(point.c_str(), MNT_DETACH);
    if (!device.empty())
        run_program("/", {"-d", device}, 60, "/usr/sbin/losetup");
}

std::string usb_sticks_missing()
{
    for (const file_system kind : {file_system::fusefat, file_system::exfat_fuse})
        if (const std::string missing = mount_missing(kind); !missing.empty())
            return missing;
    return "";
}

void on_each_usb_stick(const std::function<void(const std::string& point, const std::string& driver)>& test)
{
    for (const file_system kind : {file_system::fusefat, file_system::exfat_fuse}) {
        // Each mount lasts one turn and is unmounted before the next is made. A failed mount adds
        // a non-fatal failure, and the other driver still runs.
        const mounted_file_system mount(kind);
        if (!mount.mounted) {
            ADD_FAILURE() << file_system_name(kind) << ": " << mount.error;
            continue;
        }
        test(mount.point, file_system_name(kind));
    }
}

std::string linux_program()
{
    return PLOMTRIX_PROGRAM;
}

std::string program_under_test()
{
    // The variable is used only when it is set and not empty; otherwise the build's compiled-in
    // path is used.
    const char* chosen = std::getenv("PLOMTRIX_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : linux_program();
}

std::string decoder_under_test()
{
    const char* chosen = std::getenv("PLOMTRIX_DECODE_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : PLOMTRIX_DECODE_PROGRAM_BUILT;
}

bool is_windows_program(const std::string& program)
{
    // The check is case-sensitive and needs more than four bytes, so ".exe" alone or "A.EXE" does
    // not count.
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

bool testing_windows_program()
{
    return is_windows_program(program_under_test());
}

std::string console_line(const std::string& text)
{
    // A Windows program under test ends its console lines with CR LF; other programs end them with
    // LF.
    return text + (testing_windows_program() ? "\r\n" : "\n");
}
