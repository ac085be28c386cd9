// Temporary directories, whole-file reads and writes, and runs of the real program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using byte_vector = std::vector<unsigned char>;

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
void write_file(const std::string& path, const byte_vector& contents);
bool file_exists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::string& path);

// A fresh directory under the system's temporary directory, or under `base`, removed with
// everything in it when the object goes: every test's folder.
struct temp_directory {
    explicit temp_directory(const std::string& base = "");
    ~temp_directory();
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    // The path of `name` in it, and the names it holds.
    std::string at(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> files() const { return list_directory(path); }
    std::string path;
};

byte_vector random_bytes(std::size_t count, std::uint32_t seed);
std::string as_text(const byte_vector& bytes);

struct program_result {
    int status = -1;  // the exit status, or -1 when a signal ended the program
    int signal = 0;   // the signal that ended the program, as its parent sees it
    std::string out;
    std::string err;
};

// The program the end-to-end tests run: the build's own, or the one PLOMTRIX_PROGRAM names.
// A Windows program (".exe") runs under Wine.
std::string linux_program();
std::string program_under_test();
// The decoder the end-to-end tests run: the build's own, or the one PLOMTRIX_DECODE_PROGRAM names.
std::string decoder_under_test();
bool is_windows_program(const std::string& program);
bool testing_windows_program();

// Runs the program in `directory` with `arguments` after the program name, standard input
// closed, every signal as it is by default; kills it when it runs longer than
// `seconds_allowed`.
program_result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                           unsigned seconds_allowed = 60,
                           const std::string& program = program_under_test());

// How a run starts beyond its directory and arguments.
struct run_options {
    unsigned seconds_allowed = 60;
    std::string program = program_under_test();
    int ignored_signal = 0;              // a signal it starts with ignored, as under nohup
    std::uint64_t file_size_limit = 0;   // the largest file it may write (RLIMIT_FSIZE), 0: no limit
    std::uint64_t memory_limit = 0;      // its address space (RLIMIT_AS), 0: no limit
    unsigned user = 0;                   // a user and group to run as (the tests run as root), 0: as is
    std::vector<unsigned> extra_groups;  // that user's further groups
    bool reader_gone = false;            // standard output a pipe whose reader has gone
};
program_result run_program(const std::string& directory, const std::vector<std::string>& arguments,
                           const run_options& options);

// The same in two steps: starts the program and returns at once, then waits for it.
struct started_program {
    int pid = -1;
    std::unique_ptr<temp_directory> capture;  // receives its standard output and error
};
started_program start_program(const std::string& directory, const std::vector<std::string>& arguments,
                              const run_options& options = {});
program_result finish_program(started_program& started);
// Whether the program has ended within `milliseconds`; it is still to be finished either way.
bool ends_within(const started_program& started, unsigned milliseconds);

// Whether the programs under test carry the sanitizers, which take memory and pages of their own.
constexpr bool sanitized_build = PLOMTRIX_SANITIZED;

// A user and group that own nothing here, for the runs made as someone else.
constexpr unsigned other_user = 65534;

// A copy of `program` in `place`, which anyone may run: the build's own may lie in a folder
// that only its owner may enter.
std::string program_for_anyone(const temp_directory& place, const std::string& program = program_under_test());

// A run with the minor page faults and the peak resident memory of the program, as GNU time
// counts them: the program's own, not the memory of the test, which a forked child starts
// with until it runs the program.
struct measured_run {
    program_result result;
    long minor_faults = 0;
    long peak_kib = 0;
};
measured_run run_measured(const std::string& directory, const std::vector<std::string>& arguments,
                          unsigned seconds_allowed = 60, const std::string& program = program_under_test());

// A file system mounted for a test, in a fresh place that every user may enter: a tmpfs; FAT
// through fusefat and exFAT through exfat-fuse, as a USB stick is where the kernel's own drivers
// are not used; an ext4 through fuse2fs, which has no unnamed files. The FUSE ones let other
// users in. Unmounted, and its image and loop device let go, when the object goes.
enum class file_system { tmpfs, fusefat, exfat_fuse, fuse2fs };
const char* file_system_name(file_system kind);
// Why `kind` cannot be mounted here (not root, a program absent), or "" when it can.
std::string mount_missing(file_system kind);
struct mounted_file_system {
    explicit mounted_file_system(file_system kind);
    ~mounted_file_system();
    mounted_file_system(const mounted_file_system&) = delete;
    mounted_file_system& operator=(const mounted_file_system&) = delete;
    temp_directory place;
    std::string point;   // where it is mounted
    std::string error;   // what the mount's steps said when one failed
    bool mounted = false;
    std::string device;  // the loop device an exFAT image is mounted from
};

// Why the file systems of a USB stick (FAT through fusefat, exFAT through exfat-fuse) cannot
// be mounted here (not root, a program absent), or "" when they can.
std::string usb_sticks_missing();

// Mounts each of them in turn in a fresh place, and runs `test` in its mount point, with the
// driver's name for the messages; a mount that fails fails the test, with the mount's words.
void on_each_usb_stick(const std::function<void(const std::string& point, const std::string& driver)>& test);

// The line ends of the program's console messages.
std::string console_line(const std::string& text);

// The fixture of every test that works in a fresh folder of its own, removed with all in it
// when the test ends: the names there, and a program run there (the converter unless told).
class folder_test : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return directory.at(name); }
    std::vector<std::string> files() const { return directory.files(); }
    program_result run(const std::vector<std::string>& arguments, const std::string& program = program_under_test())
    {
        return run_program(directory.path, arguments, 60, program);
    }
    temp_directory directory;
};
