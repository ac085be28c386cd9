// The real program, run in a fresh directory: console bytes, exit status and files left.
#include "declaration_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared through console_line for the no-argument run, and used again by the memory test to tell
// that the program got far enough to print anything at all.
const std::string usage_line = "Usage: Plomtrix <filename(in)>";

// The one failure line for any input that is refused: a missing file, a folder, a FIFO, a device,
// a read-only output, memory running out. Tests tell these apart only by exit status and by what
// files are left.
std::string not_found_line(const std::string& input_name)
{
    return console_line("file <" + input_name + "> fichier introuvable !");
}

using Converter = folder_test;

// What a test lays out in its folder before a run.
struct entry {
    // A link's content is stored as the link text, exactly as written; a hard link's content is a
    // name in the same folder, and that file must already exist.
    enum kind { file, folder, link, hard_link, fifo } what;
    std::string name;
    // A file entry with no content becomes an empty file; folders and FIFOs ignore this field.
    std::string content = "";  // a file's bytes, or what a link leads to
};

// Entries are made in the order given. A folder must come before the files inside it, as "sub"
// comes before "sub/data.bin", and a hard link's target must come before the link.
void lay_out(const std::string& directory, const std::vector<entry>& entries)
{
    for (const entry& e : entries) {
        const std::string path = directory + "/" + e.name;
        // write_file returns no status here, so the comma expression counts a file entry as made;
        // the other kinds report their POSIX call's result.
        const bool made = e.what == entry::file        ? (write_file(path, e.content), true)
                          : e.what == entry::folder    ? ::mkdir(path.c_str(), 0700) == 0
                          : e.what == entry::link      ? ::symlink(e.content.c_str(), path.c_str()) == 0
                          : e.what == entry::hard_link ? ::link((directory + "/" + e.content).c_str(), path.c_str()) == 0
                                                       : ::mkfifo(path.c_str(), 0600) == 0;
        // GoogleTest reports an uncaught exception as a failure of the running test, so a case
        // whose layout cannot be made never runs the program.
        if (!made)
            throw std::runtime_error("cannot lay out " + path);
    }
}

// Everything under `directory`, each name with what it is: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const std::string& directory, const std::string& under = "")
{
    std::map<std::string, std::string> found;
    // Each key is a path relative to the top folder, starting with "/", such as "/sub/data.bin".
    // Folders recurse with the longer prefix.
    for (const std::string& name : list_directory(directory + under)) {
        const std::string relative = under + "/" + name;
        const std::string path = directory + relative;
        struct stat status {};
        ::lstat(path.c_str(), &status);
        // lstat does not follow links, so a link is recorded by its own text, never by what it
        // leads to. The status is zero-initialised and its result is not checked, so an entry that
        // cannot be examined falls through to "other".
        if (S_ISDIR(status.st_mode)) {
            found[relative] = "folder";
            const auto inside = snapshot(directory, relative);
            found.insert(inside.begin(), inside.end());
        } else if (S_ISLNK(status.st_mode)) {
            // readlink does not NUL-terminate, so the length it returns sizes the string. A
            // failure returns -1, which is clamped to 0 and gives just "link to ".
            char target[4096] = {};
            found[relative] = "link to " + std::string(target, static_cast<std::size_t>(
                                                                  std::max<ssize_t>(0, ::readlink(path.c_str(), target, sizeof target))));
        } else {
            // Only regular files are read. FIFOs and devices become "other", so taking a snapshot
            // never opens a FIFO and never blocks on one.
            found[relative] = S_ISREG(status.st_mode) ? "file " + read_file(path) : "other";
        }
    }
    // std::map keeps its keys sorted, so two snapshots compare equal whatever order list_directory
    // returned the names in.
    return found;
}

// Each case compares the whole folder tree: the snapshot taken before, with the output entry added
// or overwritten. A leftover temporary file, or any other file that changed, fails the case.
TEST_F(Converter, ConvertsAsTheNameSays)
{
    // The output lands as "tolpurk_" + the name as typed + ".txt", whatever else is there;
    // nothing else changes.
    const struct {
        const char* what;
        std::vector<entry> before;
        std::vector<std::string> arguments;
        std::string output;
        byte_vector bytes;
    } cases[] = {
        {"a file beside it", {{entry::file, "data.bin", "ABC"}}, {"data.bin"}, "tolpurk_data.bin.txt", {'A', 'B', 'C'}},
        {"an empty file", {{entry::file, "empty"}}, {"empty"}, "tolpurk_empty.txt", {}},
        {"a line feed, over a longer earlier output",
         {{entry::file, "input", "\n"}, {entry::file, "tolpurk_input.txt", declaration_of(random_bytes(1000, 5))}},
         {"input"}, "tolpurk_input.txt", {0x0A}},
        {"arguments after the first", {{entry::file, "first", "ABC"}}, {"first", "second", "third"}, "tolpurk_first.txt",
         {'A', 'B', 'C'}},
        {"a name with a folder part, the prefixed folder there",
         {{entry::folder, "sub"}, {entry::file, "sub/data.bin", "ABC"}, {entry::folder, "tolpurk_sub"}},
         {"sub/data.bin"}, "tolpurk_sub/data.bin.txt", {'A', 'B', 'C'}},
    };
    // Every case gets a fresh temp_directory, so no case sees an earlier case's output.
    for (const auto& c : cases) {
        const temp_directory place;
        lay_out(place.path, c.before);
        std::map<std::string, std::string> expected = snapshot(place.path);
        // In the line-feed case this overwrites the earlier output's entry. The old text came from
        // 1000 bytes and is far longer than a 1-byte declaration, so leftover bytes past the new
        // end would show.
        expected["/" + c.output] = "file " + declaration_of(c.bytes);
        const program_result result = run_program(place.path, c.arguments);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_TRUE(snapshot(place.path) == expected) << c.what;
    }
}

// The Windows device names (NUL, CON, COM1, nul.txt, LPT1.bin) do not exist in the folder, so on
// Linux they take the missing-file path. They tell something only for the Windows program, where
// those names reach devices.
TEST_F(Converter, FailuresSayWhichAndChangeNothing)
{
    // Status 1, one line, and every file as it was: the input, an earlier output, anything
    // in the output's way.
    const auto not_found = [](const std::string& name) { return not_found_line(name); };
    const struct {
        const char* what;
        std::vector<entry> before;
        std::vector<std::string> arguments;
        std::string line;
        // A subfolder to run the program in. The "../outside.bin" case runs in "/work", so its
        // name leads to a file that does exist one level up, and it must still be refused.
        std::string run_in = "";
    } cases[] = {
        {"no name", {}, {}, console_line(usage_line)},
        {"a missing file", {}, {"missing"}, not_found("missing")},
        {"an empty name", {}, {""}, not_found("")},
        {"a folder", {{entry::folder, "folder"}}, {"folder"}, not_found("folder")},
        {"a FIFO", {{entry::fifo, "fifo"}}, {"fifo"}, not_found("fifo")},
        {"a link to a device", {{entry::link, "device", "/dev/zero"}}, {"device"}, not_found("device")},
        {"a link that leads nowhere", {{entry::link, "dangling", "nowhere"}}, {"dangling"}, not_found("dangling")},
        {"NUL", {}, {"NUL"}, not_found("NUL")},
        {"CON", {}, {"CON"}, not_found("CON")},
        {"COM1", {}, {"COM1"}, not_found("COM1")},
        {"nul.txt", {}, {"nul.txt"}, not_found("nul.txt")},
        {"LPT1.bin", {}, {"LPT1.bin"}, not_found("LPT1.bin")},
        {"a missing file, an earlier output", {{entry::file, "tolpurk_gone.txt", "earlier output"}}, {"gone"},
         not_found("gone")},
        {"a name with a folder part, no prefixed folder", {{entry::folder, "sub"}, {entry::file, "sub/data.bin", "ABC"}},
         {"sub/data.bin"}, not_found("sub/data.bin")},
        {"a folder in the output's way", {{entry::file, "data", "ABC"}, {entry::folder, "tolpurk_data.txt"}}, {"data"},
         not_found("data")},
        {"an output that is a link to the input", {{entry::file, "data", "ABC"}, {entry::link, "tolpurk_data.txt", "data"}},
         {"data"}, not_found("data")},
        {"an output that is a hard link to the input",
         {{entry::file, "data", "ABC"}, {entry::hard_link, "tolpurk_data.txt", "data"}}, {"data"}, not_found("data")},
        {"a name leading out of the folder", {{entry::file, "outside.bin", "ABC"}, {entry::folder, "work"}},
         {"../outside.bin"}, not_found("../outside.bin"), "/work"},
    };
    for (const auto& c : cases) {
        const temp_directory place;
        lay_out(place.path, c.before);
        const std::map<std::string, std::string> before = snapshot(place.path);
        // The program runs in place.path plus run_in, but the snapshot below covers the whole
        // temporary tree, including the folder above "work".
        const program_result result = run_program(place.path + c.run_in, c.arguments, 10);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, c.line) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        // Equal snapshots mean nothing was made, removed or altered. This covers the earlier
        // output in "a missing file, an earlier output", which must not be deleted, and the input
        // when the output is a soft or hard link to it.
        EXPECT_TRUE(snapshot(place.path) == before) << c.what;
    }
}

TEST_F(Converter, ConvertsInputsOfEverySizeExactly)
{
    // The seed is the size, so each row has different bytes, yet the same bytes from one run to
    // the next.
    const auto check_row = [&](std::size_t count) {
        const byte_vector input = random_bytes(count, static_cast<std::uint32_t>(count));
        write_file(at("input"), input);
        const program_result result = run({"input"});
        ASSERT_EQ(result.status, 0) << count;
        EXPECT_EQ(result.out + result.err, "") << count;
        const std::string text = read_file(at("tolpurk_input.txt"));
        // The length is checked against declaration_length before decoding, so extra or missing
        // line breaks fail here even if the decoder would accept them.
        EXPECT_EQ(text.size(), declaration_length(count)) << count;
        const decoded_declaration decoded = decode_declaration(text);
        EXPECT_EQ(decoded.error, "") << count;
        EXPECT_TRUE(decoded.bytes == input) << count;
    };
    // The sizes sit at and around multiples of 20, the number of bytes per full line seen in the
    // big-input test's zeros_line. 19 is one short line, 21 is a full line plus one byte, and 41
    // is two full lines plus one. 1,000,003 is 50,000 full lines with 3 bytes left over.
    for (std::size_t count : {0u, 1u, 19u, 20u, 21u, 40u, 41u, 4096u, 1'000'003u})
        check_row(count);
}

TEST_F(Converter, SixteenMebibytesTakeFewFreshPages)
{
    // Sanitizers map and touch many pages of their own, which would swamp a bound of 150.
    if (testing_windows_program() || sanitized_build)
        GTEST_SKIP() << "counts the pages of a Linux process without sanitizers";
    // Buffers reused from chunk to chunk: a 16 MiB input touches about as many fresh pages
    // as a 64 KiB one, some 120, where buffers for the whole input would take thousands.
    const byte_vector input = random_bytes(16 << 20, 16);
    write_file(at("input"), input);
    const measured_run run = run_measured(directory.path, {"input"});
    ASSERT_EQ(run.result.status, 0);
    EXPECT_LE(run.minor_faults, 150);
    // A count of zero would mean the measurement read nothing, not that the program is frugal.
    EXPECT_GT(run.minor_faults, 0);
    EXPECT_TRUE(read_file(at("tolpurk_input.txt")) == declaration_of(input));
}

TEST_F(Converter, InputThatIsAFifoIsNeverOpened)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows has no FIFOs";
    // A writer waits in open until a reader opens the FIFO: if the program opened it, the
    // writer would go on and end.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // The child only opens the FIFO for writing, which blocks until some reader opens it.
    // alarm(20) ends the child through SIGALRM's default action if no reader ever comes.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::alarm(20);
        ::open(at("fifo").c_str(), O_WRONLY);
        ::_exit(0);
    }
    const program_result result = run_program(directory.path, {"fifo"}, 10);
    // This gives a writer that was released by an opening time to exit before the WNOHANG check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still blocked in open, and its pid once
    // the child has ended.
    const pid_t ended = ::waitpid(writer, &status, WNOHANG);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(ended, 0) << "the FIFO was opened";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, not_found_line("fifo"));
}

TEST_F(Converter, FailedWriteToADeviceIsReported)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows has no links to devices";
    // A name that leads to a device is written in place; the device holds nothing after.
    write_file(at("data"), random_bytes(100'000, 9));
    // On Linux every write to /dev/full fails with ENOSPC. The output name leads there, so the
    // conversion's writes fail.
    ASSERT_EQ(::symlink("/dev/full", at("tolpurk_data.txt").c_str()), 0);
    const program_result result = run({"data"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <tolpurk_data.txt> ecriture impossible !"));
    EXPECT_EQ(result.err, "");
    // The link itself stays, and no temporary file is left beside it.
    EXPECT_EQ(files(), (std::vector<std::string>{"data", "tolpurk_data.txt"}));
}

TEST_F(Converter, FullDiskIsReportedAndLeavesTheEarlierOutput)
{
    // A 64 KiB file system: the input fits, its declaration does not.
    const std::string small_disk = at("small");
    ASSERT_EQ(::mkdir(small_disk.c_str(), 0700), 0);
    // tmpfs with size=64k caps the folder at 65,536 bytes. Mounting needs privilege, so failure
    // skips the test instead of failing it.
    if (::mount("plomtrix-test", small_disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    // Each full line of 20 bytes takes 68 characters (a quote, 60 for the bytes, and 7 for the
    // close), so 30,000 bytes need 1,500 lines, about 102,000 characters. That is more than the 64
    // KiB, which the 30,000-byte input already shares.
    const byte_vector input = random_bytes(30'000, 4);
    write_file(small_disk + "/data", input);
    // The first run has no earlier output, so it checks that a failed write leaves no partial or
    // temporary file behind.
    const program_result without = run_program(small_disk, {"data"});
    const std::vector<std::string> left_without = list_directory(small_disk);
    write_file(small_disk + "/tolpurk_data.txt", "an earlier output");
    const program_result with = run_program(small_disk, {"data"});
    const std::vector<std::string> left_with = list_directory(small_disk);
    const std::string earlier_after = read_file(small_disk + "/tolpurk_data.txt");
    // Everything is read before umount, because the files vanish with the tmpfs.
    const std::string input_after = read_file(small_disk + "/data");
    ::umount(small_disk.c_str());

    // Both runs, with and without an earlier output, must fail the same way and name the output
    // file.
    for (const program_result& result : {without, with}) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, console_line("file <tolpurk_data.txt> ecriture impossible !"));
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(left_without, (std::vector<std::string>{"data"}));
    EXPECT_EQ(left_with, (std::vector<std::string>{"data", "tolpurk_data.txt"}));
    EXPECT_EQ(earlier_after, "an earlier output");
    EXPECT_TRUE(input_after == as_text(input));
}

TEST_F(Converter, OutputThatIsALinkReplacesWhatItLeadsTo)
{
    // The link stays a link, and a relative one is read from its own folder.
    const struct {
        const char* what;
        const char* input;
        const char* link;       // the output's name
        const char* link_text;  // what the link says, leading to elsewhere/kept.txt
    } cases[] = {
        {"a link beside the input", "data", "tolpurk_data.txt", "elsewhere/kept.txt"},
        {"a relative link in the prefixed folder", "sub/data", "tolpurk_sub/data.txt", "../elsewhere/kept.txt"},
    };
    const auto check_row = [&](const auto& c) {
        const temp_directory place;
        // The same three folders are made for both rows, so each row's link has somewhere to lead.
        const auto in = [&place](const std::string& name) { return place.path + "/" + name; };
        for (const char* folder : {"sub", "tolpurk_sub", "elsewhere"})
            ASSERT_EQ(::mkdir(in(folder).c_str(), 0700), 0);
        write_file(in(c.input), "ABC");
        write_file(in("elsewhere/kept.txt"), "an earlier output");
        // In the second row the link lives in tolpurk_sub, so "../elsewhere/kept.txt" resolves
        // from there to the test's elsewhere folder. Read from the run folder, the same text would
        // lead out of the test's tree.
        ASSERT_EQ(::symlink(c.link_text, in(c.link).c_str()), 0) << c.what;
        const program_result result = run_program(place.path, {c.input});
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
        EXPECT_EQ(result.out + result.err, "") << c.what;
        // Reading at most 63 bytes into a zeroed 64-byte buffer keeps a terminating NUL, which
        // EXPECT_STREQ needs.
        char link[64] = {};
        EXPECT_GT(::readlink(in(c.link).c_str(), link, sizeof link - 1), 0) << c.what;
        EXPECT_STREQ(link, c.link_text) << c.what;
        EXPECT_EQ(read_file(in("elsewhere/kept.txt")), abc_declaration()) << c.what;
        // The file the link leads to is replaced by name, and nothing else is left in its folder.
        EXPECT_EQ(list_directory(in("elsewhere")), std::vector<std::string>{"kept.txt"}) << c.what;
    };
    for (const auto& c : cases)
        check_row(c);
}

TEST_F(Converter, OutputLinkToAnotherFileSystemIsReplacedThere)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Linux links";
    // The temporary file is made beside the file the link leads to: a rename cannot cross
    // from one file system to another.
    char pattern[] = "/dev/shm/plomtrix-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "needs /dev/shm";
    const std::string elsewhere = pattern;
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(directory.path.c_str(), &here), 0);
    ASSERT_EQ(::stat(elsewhere.c_str(), &there), 0);
    // Equal st_dev means one file system, where a rename would work from anywhere, and the test
    // would prove nothing.
    if (here.st_dev == there.st_dev) {
        ::rmdir(elsewhere.c_str());
        GTEST_SKIP() << "/dev/shm and " << directory.path << " are one file system here";
    }
    write_file(at("data"), "ABC");
    write_file(elsewhere + "/kept.txt", "an earlier output");
    ASSERT_EQ(::symlink((elsewhere + "/kept.txt").c_str(), at("tolpurk_data.txt").c_str()), 0);
    const program_result result = run({"data"});
    const std::string replaced = read_file(elsewhere + "/kept.txt");
    const std::vector<std::string> left_there = list_directory(elsewhere);
    ::unlink((elsewhere + "/kept.txt").c_str());
    ::rmdir(elsewhere.c_str());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(replaced, abc_declaration());
    // No temporary file is left in the folder the link leads to.
    EXPECT_EQ(left_there, std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(files(), (std::vector<std::string>{"data", "tolpurk_data.txt"}));
}

TEST_F(Converter, ReplacedOutputKeepsItsPermissionBits)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows files have no permission bits";
    write_file(at("data"), "ABC");
    // umask can only be read by setting it; the old value is put straight back. With umask 022, a
    // new output is expected to have mode 0644.
    const mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    ASSERT_EQ(run({"data"}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(at("tolpurk_data.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~umask_now) << "a new output";

    // Each mode set on the existing output must survive a rerun exactly, execute bits included:
    // 0755 stays 0755, where a new output never gets an execute bit.
    const auto check_row = [&](const mode_t mode) {
        ASSERT_EQ(::chmod(at("tolpurk_data.txt").c_str(), mode), 0);
        ASSERT_EQ(run({"data"}).status, 0);
        ASSERT_EQ(::stat(at("tolpurk_data.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    };
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}})
        check_row(mode);
}

TEST_F(Converter, NewOutputHasAtMostTheInputsPermissionBits)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows files have no permission bits";
    // As cp gives a copy: the declaration of a private file is private, and so are the bytes
    // decoded from a private text. Never an execute bit, and the umask applies.
    const mode_t umask_before = ::umask(022);
    const struct {
        mode_t input;
        mode_t umask;
    } cases[] = {{0600, 022}, {0640, 022}, {0644, 022}, {0666, 022}, {0755, 022}, {0444, 022},
                 {0400, 022}, {0664, 002}, {0666, 077}, {0604, 0}};
    const auto check_row = [&](const auto& c) {
        std::ostringstream where;
        where << std::oct << "input " << c.input << ", umask " << c.umask;
        SCOPED_TRACE(where.str());
        const temp_directory folder;
        write_file(folder.path + "/data", "ABC");
        ASSERT_EQ(::chmod((folder.path + "/data").c_str(), c.input), 0);
        ::umask(c.umask);
        const program_result converted = run_program(folder.path, {"data"});
        struct stat output {};
        ASSERT_EQ(converted.status, 0) << converted.out;
        ASSERT_EQ(::stat((folder.path + "/tolpurk_data.txt").c_str(), &output), 0);
        EXPECT_EQ(output.st_mode & 07777, c.input & 0666 & ~c.umask) << "the declaration";

        // The text is given the input's mode before decoding, so the decoded file is held to the
        // same rule, now applied to the text's bits.
        ASSERT_EQ(::chmod((folder.path + "/tolpurk_data.txt").c_str(), c.input), 0);
        const program_result decoded = run_program(folder.path, {"tolpurk_data.txt", "back"}, 60, decoder_under_test());
        struct stat back {};
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        ASSERT_EQ(::stat((folder.path + "/back").c_str(), &back), 0);
        EXPECT_EQ(back.st_mode & 07777, c.input & 0666 & ~c.umask) << "the decoded bytes";
        EXPECT_EQ(read_file(folder.path + "/back"), "ABC");
    };
    for (const auto& c : cases)
        check_row(c);
    ::umask(umask_before);
}

TEST_F(Converter, ReadOnlyOutputIsNotReplaced)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows' read-only attribute is tried by the Wine script";
    // Whoever runs the program: root, who could write the file anyway, and anyone else.
    write_file(at("data"), "ABC");
    // The folder is opened to everyone so that other_user can make files in it.
    ASSERT_EQ(::chmod(directory.path.c_str(), 0777), 0);
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    // Root bypasses file permission checks, so this row shows the program refusing a 0444 output
    // on its own account, not through a failed open.
    std::vector<unsigned> users = {0};  // as the tests run
    if (::geteuid() == 0)
        users.push_back(other_user);
    const auto check_row = [&](const unsigned user) {
        write_file(at("tolpurk_data.txt"), "an earlier output");
        ASSERT_EQ(::chmod(at("tolpurk_data.txt").c_str(), 0444), 0);
        run_options as_user;
        as_user.user = user;
        as_user.program = program;
        const program_result result = run_program(directory.path, {"data"}, as_user);
        EXPECT_EQ(result.status, 1) << "user " << user;
        EXPECT_EQ(result.out, not_found_line("data")) << "user " << user;
        EXPECT_EQ(read_file(at("tolpurk_data.txt")), "an earlier output") << "user " << user;
        EXPECT_EQ(files(), (std::vector<std::string>{"data", "tolpurk_data.txt"})) << "user " << user;
        ::unlink(at("tolpurk_data.txt").c_str());
    };
    for (const unsigned user : users)
        check_row(user);
}

TEST_F(Converter, ReplacedOutputKeepsItsOwnerAndSpecialBitsOnlyWithIt)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows files have no owner bits";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to other users";
    write_file(at("data"), "ABC");
    ASSERT_EQ(::chmod(directory.path.c_str(), 0777), 0);
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    const std::string output = at("tolpurk_data.txt");
    // This id is used both as a user and as a group: every earlier output is given group
    // third_user.
    const unsigned third_user = other_user - 1;
    const struct {
        const char* what;
        unsigned runs_as;       // 0: root
        unsigned also_in_group;  // a further group of the user's, 0: none
        unsigned earlier_owner;
        mode_t earlier_mode;
        unsigned owner_after;
        unsigned group_after;
        mode_t mode_after;
    } cases[] = {
        // Root keeps another user's file theirs, special bits and all.
        {"root replacing another user's setuid file", 0, 0, third_user, 04755, third_user, third_user, 04755},
        {"root replacing another user's setgid file", 0, 0, third_user, 02775, third_user, third_user, 02775},
        {"root replacing a file of another user's and another group", 0, 0, other_user, 0640, other_user, third_user, 0640},
        // Anyone else makes the file theirs: the bits stay, the special ones go.
        {"another user replacing a third user's file", other_user, 0, third_user, 06777, other_user, other_user, 0777},
        // A group of one's own, and its setgid bit, stay.
        {"a user replacing their own file of another group of theirs", other_user, third_user, other_user, 02775,
         other_user, third_user, 02775},
    };
    const auto check_row = [&](const auto& c) {
        write_file(output, "an earlier output");
        ASSERT_EQ(::chown(output.c_str(), c.earlier_owner, third_user), 0);
        ASSERT_EQ(::chmod(output.c_str(), c.earlier_mode), 0);
        run_options as_user;
        as_user.user = c.runs_as;
        if (c.also_in_group != 0)
            as_user.extra_groups = {c.also_in_group};
        as_user.program = program;
        const program_result result = run_program(directory.path, {"data"}, as_user);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
        struct stat after {};
        ASSERT_EQ(::stat(output.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner_after) << c.what;
        EXPECT_EQ(after.st_gid, c.group_after) << c.what;
        EXPECT_EQ(after.st_mode & 07777, c.mode_after) << c.what;
        EXPECT_EQ(read_file(output), abc_declaration()) << c.what;
    };
    for (const auto& c : cases)
        check_row(c);
}

TEST_F(Converter, EarlierOutputOnAFatFileSystemIsReplaced)
{
    if (testing_windows_program())
        GTEST_SKIP() << "a Linux mount";
    if (const std::string missing = usb_sticks_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    // FAT and exFAT hold no owner and no permission bits: copying them fails, and must not
    // fail the run. Where the driver cannot rename a file over another (fusefat 0.3), the
    // output cannot be put in place whole: the write-failure line, the earlier output kept.
    on_each_usb_stick([](const std::string& point, const std::string& driver) {
        write_file(point + "/probe", "");
        write_file(point + "/probed", "");
        // This probes whether the driver can rename a file over an existing one, which decides
        // which outcome is expected below. Both probe files are removed before the program runs.
        const bool renames_over = ::rename((point + "/probe").c_str(), (point + "/probed").c_str()) == 0;
        ::unlink((point + "/probe").c_str());
        ::unlink((point + "/probed").c_str());
        write_file(point + "/data", "ABC");
        write_file(point + "/tolpurk_data.txt", "an earlier output");
        const program_result result = run_program(point, {"data"});
        EXPECT_EQ(result.err, "") << driver;
        // Either way the stick holds just the two files: no temporary file is left after success
        // or after failure.
        EXPECT_EQ(list_directory(point), (std::vector<std::string>{"data", "tolpurk_data.txt"})) << driver;
        if (!renames_over) {
            EXPECT_EQ(result.status, 1) << driver;
            EXPECT_EQ(result.out, console_line("file <tolpurk_data.txt> ecriture impossible !")) << driver;
            EXPECT_EQ(read_file(point + "/tolpurk_data.txt"), "an earlier output") << driver;
            return;
        }
        EXPECT_EQ(result.status, 0) << driver << ": " << result.out;
        EXPECT_EQ(result.out, "") << driver;
        EXPECT_EQ(read_file(point + "/tolpurk_data.txt"), abc_declaration()) << driver;
    });
}

TEST_F(Converter, MemoryThatRunsOutIsAFailureLineNeverACrash)
{
    if (testing_windows_program() || sanitized_build)
        GTEST_SKIP() << "limits a Linux process without sanitizers, which reserve far more";
    // The least address space in which the program starts (prints its usage line) and the
    // least in which it converts, found by halving; then every limit around and between
    // them: the run converts exactly or ends with the failure line, leaving no output.
    const byte_vector input = random_bytes(200'000, 26);
    write_file(at("data"), input);
    const std::string expected = declaration_of(input);
    // The search stops once the bounds are 4 KiB apart, and the sweep below steps by the same
    // amount.
    constexpr std::uint64_t step = 4 << 10;
    const auto run_limited = [&](std::uint64_t limit, const std::vector<std::string>& arguments) {
        ::unlink(at("tolpurk_data.txt").c_str());
        run_options limited;
        limited.memory_limit = limit;
        return run_program(directory.path, arguments, limited);
    };
    // This assumes works(high) holds and is monotone. The middle is rounded down to a step: from
    // 256 KiB and 8 MiB it is (262,144 + 8,388,608) / 2 = 4,325,376, already 1,056 steps. The
    // conditional picks which bound is assigned; the upper bound is returned.
    const auto least = [&](std::uint64_t low, std::uint64_t high, const std::function<bool(std::uint64_t)>& works) {
        while (high - low > step) {
            const std::uint64_t middle = (low + high) / 2 / step * step;
            (works(middle) ? high : low) = middle;
        }
        return high;
    };
    const std::uint64_t starts = least(256 << 10, 8 << 20, [&](std::uint64_t limit) {
        return run_limited(limit, {}).out == console_line(usage_line);
    });
    // The search starts at the startup threshold, since a run that cannot even print usage cannot
    // convert.
    const std::uint64_t converts = least(starts, 8 << 20, [&](std::uint64_t limit) {
        return run_limited(limit, {"data"}).status == 0;
    });
    EXPECT_GT(converts, starts) << "no limit made the run fail";
    int failures = 0;
    // Halving can miss limits where the outcome flips back and forth, so every 4 KiB step from
    // starts to 64 KiB past converts is run. Each run must either convert exactly or fail cleanly.
    for (std::uint64_t limit = starts; limit <= converts + 16 * step; limit += step) {
        const program_result result = run_limited(limit, {"data"});
        const std::string where = "limit " + std::to_string(limit >> 10) + " KiB";
        EXPECT_EQ(result.err, "") << where;
        if (result.status == 0) {
            EXPECT_TRUE(read_file(at("tolpurk_data.txt")) == expected) << where;
            continue;
        }
        ++failures;
        EXPECT_EQ(result.status, 1) << where;
        EXPECT_EQ(result.out, not_found_line("data")) << where;
        // A failed run leaves only the input: no partial output and no temporary file.
        EXPECT_EQ(files(), std::vector<std::string>{"data"}) << where;
    }
    EXPECT_GT(failures, 0) << "no limit made the run fail";
    std::cout << "[ memory   ] starts from " << (starts >> 10) << " KiB, converts from " << (converts >> 10) << " KiB\n";
}

TEST_F(Converter, FileThatReportsNoSizeGivesEveryByte)
{
    if (testing_windows_program())
        GTEST_SKIP() << "/proc is Linux's";
    // /proc files report a size of 0; the output lands under the prefixed directory.
    const std::string expected_input = read_file("/proc/version");
    // An empty /proc/version would make the comparison prove nothing.
    ASSERT_FALSE(expected_input.empty());
    // The output name is "tolpurk_" followed by the whole name as typed, "/proc/version", so the
    // mirrored folders tolpurk_ and tolpurk_/proc must exist in the run folder.
    ASSERT_EQ(::mkdir(at("tolpurk_").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(at("tolpurk_/proc").c_str(), 0700), 0);
    const program_result result = run({"/proc/version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(read_file(at("tolpurk_/proc/version.txt")),
              declaration_of(byte_vector(expected_input.begin(), expected_input.end())));
}

TEST_F(Converter, LinksOfProcLeadToTheOpenFile)
{
    if (testing_windows_program())
        GTEST_SKIP() << "/proc is Linux's";
    if (::access("/proc/self/fd", X_OK) != 0)
        GTEST_SKIP() << "needs /proc mounted";
    // A descriptor's link in /proc (and /dev/fd/N, /dev/stdin) is followed as the kernel
    // follows it: to the file that is open, even once its name is gone and another file bears
    // the text the link reads; a pipe there is refused as a FIFO is. The programs are given the
    // descriptor by a shell.
    const std::string text = declaration_of({'A', 'B', 'C'});
    const std::string decoder = decoder_under_test();
    const std::string converter = program_under_test();
    const struct {
        const char* what;
        // sh -c puts "sh" in $0 and the program in $1. exec replaces the shell, so the exit status
        // and output are the program's own.
        std::string script;  // run by sh in the test's folder, $1 the program
        std::string program;
        std::string line;    // "": it succeeds
        std::string output;  // where the bytes go
        std::string written;
    } cases[] = {
        {"the decoder's text open and removed", "exec 3<t.txt; rm t.txt; exec \"$1\" /proc/self/fd/3 back", decoder, "",
         "back", "ABC"},
        {"the decoder's text as /dev/stdin", "exec \"$1\" /dev/stdin back <t.txt", decoder, "", "back", "ABC"},
        {"a pipe as /dev/stdin", "cat t.txt | \"$1\" /dev/stdin back", decoder, "file </dev/stdin> fichier introuvable !",
         "back", ""},
        {"the converter's input open and removed, as /dev/fd/3",
         "exec 3<x.bin; rm x.bin; mkdir -p tolpurk_/dev/fd; exec \"$1\" /dev/fd/3", converter, "",
         "tolpurk_/dev/fd/3.txt", abc_declaration()},
    };
    const auto check_row = [&](const auto& c) {
        const temp_directory folder;
        write_file(folder.at("t.txt"), text);
        write_file(folder.at("x.bin"), "ABC");
        // The text the links read once their files are removed, as a file of its own.
        write_file(folder.at("t.txt (deleted)"), declaration_of({'X', 'X'}));
        write_file(folder.at("x.bin (deleted)"), "XX");
        run_options options;
        options.program = "/bin/sh";
        const program_result result = run_program(folder.path, {"-c", c.script, "sh", c.program}, options);
        EXPECT_EQ(result.status, c.line.empty() ? 0 : 1) << c.what << ": " << result.out;
        EXPECT_EQ(result.out, c.line.empty() ? "" : console_line(c.line)) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        if (c.line.empty()) {
            EXPECT_EQ(read_file(folder.at(c.output)), c.written) << c.what;
        } else {
            // A refused pipe must leave no output file, not even an empty one.
            EXPECT_FALSE(file_exists(folder.at(c.output))) << c.what;
        }
    };
    for (const auto& c : cases)
        check_row(c);
}

TEST_F(Converter, NamesOutsideTheAnsiCodePage)
{
    const std::string name = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin";  // "データ.bin" in UTF-8
    write_file(at(name), "ABC");
    const program_result converted = run({name});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.out + converted.err, "");
    EXPECT_EQ(read_file(at("tolpurk_" + name + ".txt")), abc_declaration());

    // A redirected Windows console gets its code page: letters it lacks come out as '?'.
    const program_result missing = run({"missing_" + name});
    EXPECT_EQ(missing.status, 1);
    // The three Japanese characters come out as three '?' on the Windows console.
    EXPECT_EQ(missing.out, testing_windows_program() ? not_found_line("missing_???.bin")
                                                     : not_found_line("missing_" + name));
}

TEST_F(Converter, NameWhoseFullPathPassesThreeHundredCharactersConverts)
{
    // Three directories of 101 characters, mirrored under the prefix: the relative name
    // alone passes 300 characters, its full path more.
    std::string name;
    for (char level : {'a', 'b', 'c'}) {
        // Each level is 100 'd's, a letter and a '/', 102 characters in all, and each is mirrored
        // under tolpurk_ at the same depth. Three levels plus "data.bin" make 314 characters, past
        // the classic 260-character Windows path limit.
        name += std::string(100, 'd') + level + "/";
        ASSERT_EQ(::mkdir(at(name).c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(at("tolpurk_" + name).c_str(), 0700), 0);
    }
    name += "data.bin";
    ASSERT_GT(name.size(), 300u);
    write_file(at(name), "ABC");
    const program_result result = run({name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(read_file(at("tolpurk_" + name + ".txt")), abc_declaration());
}

TEST_F(Converter, NameThatWindowsReadsAsADataStream)
{
    // On Windows "Z:abc.bin" is abc.bin in drive Z's current directory, the current
    // directory under Wine, and the output name would be a stream of a file "tolpurk_Z".
    // Elsewhere it is a name like any other.
    write_file(at("abc.bin"), "ABC");
    write_file(at("Z:abc.bin"), "ABC");
    const program_result result = run({"Z:abc.bin"});
    EXPECT_EQ(result.err, "");
    if (testing_windows_program()) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, not_found_line("Z:abc.bin"));
        // On Windows nothing is written, not even a file "tolpurk_Z" with a stream.
        EXPECT_EQ(files(), (std::vector<std::string>{"Z:abc.bin", "abc.bin"}));
    } else {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(at("tolpurk_Z:abc.bin.txt")), abc_declaration());
    }
}

TEST_F(Converter, WindowsAndLinuxBuildsWriteTheSameBytes)
{
    if (!testing_windows_program())
        GTEST_SKIP() << "compares the Windows program with the Linux one";
    temp_directory linux_directory;
    const auto check_row = [&](std::size_t count) {
        // The +17 gives these rows different bytes from the same sizes in
        // ConvertsInputsOfEverySizeExactly.
        const byte_vector input = random_bytes(count, static_cast<std::uint32_t>(count) + 17);
        write_file(at("input"), input);
        write_file(linux_directory.path + "/input", input);
        const program_result windows = run({"input"});
        ASSERT_EQ(windows.status, 0) << count << " bytes: " << windows.out;
        ASSERT_EQ(run_program(linux_directory.path, {"input"}, 60, linux_program()).status, 0);
        EXPECT_TRUE(read_file(at("tolpurk_input.txt")) ==
                    read_file(linux_directory.path + "/tolpurk_input.txt"))
            << count << " bytes";
    };
    for (std::size_t count : {0u, 1u, 20u, 41u, 70'000u, 1'000'000u})
        check_row(count);
}

TEST_F(Converter, HostileNamesStayInsideThePrefixedPath)
{
    const struct {
        std::string name;
        bool exists;
        // A single row runs on Windows only if it has no newline or |, < or >.
        bool windows_too;  // Windows forbids newlines and | < > in file names
    } cases[] = {
        {"-v", true, true},
        {"--help", false, true},
        {"a\nb", true, false},
        {"x; touch pwned; $(touch pwned) `touch pwned` | cat > pwned <", true, false},
        {std::string(4000, 'n'), false, true},
    };
    for (const auto& c : cases) {
        if (testing_windows_program() && !c.windows_too)
            continue;
        temp_directory run_directory;
        if (c.exists)
            write_file(run_directory.path + "/" + c.name, "ABC");
        const program_result result = run_program(run_directory.path, {c.name});
        EXPECT_EQ(result.err, "");
        if (c.exists) {
            EXPECT_EQ(result.status, 0) << c.name;
            EXPECT_EQ(result.out, "");
            std::vector<std::string> expected{c.name, "tolpurk_" + c.name + ".txt"};
            std::sort(expected.begin(), expected.end());
            // The listing must hold exactly the input and its output, so no command in the name
            // ran and made a file.
            EXPECT_EQ(list_directory(run_directory.path), expected);
            EXPECT_EQ(read_file(run_directory.path + "/tolpurk_" + c.name + ".txt"),
                      abc_declaration());
        } else {
            // The 4000-character name is cut to 20 characters to keep the failure message short.
            EXPECT_EQ(result.status, 1) << c.name.substr(0, 20);
            EXPECT_EQ(result.out, not_found_line(c.name));
            EXPECT_TRUE(list_directory(run_directory.path).empty());
        }
    }
}

TEST_F(Converter, TwoRunsAtOnceBothConvertExactly)
{
    if (!testing_windows_program())
        GTEST_SKIP() << "on Linux, FaultInjection.TwoRunsAtOnceOnASlowDiskBothConvertExactly makes the runs overlap";
    // Under Wine each run starts slowly enough for the two to overlap.
    const byte_vector input = random_bytes(3'000'000, 8);
    write_file(at("input"), input);
    for (int attempt = 0; attempt < 5; ++attempt) {
        program_result first;
        // first is captured by reference and written only on the other thread, so it is read only
        // after join.
        std::thread other([&] { first = run({"input"}); });
        const program_result second = run({"input"});
        other.join();
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(first.out + first.err + second.out + second.err, "");
        // Whichever run finished last, the output must decode to the input exactly, with no bytes
        // mixed from the two runs.
        const decoded_declaration decoded = decode_declaration(read_file(at("tolpurk_input.txt")));
        EXPECT_EQ(decoded.error, "") << "attempt " << attempt;
        EXPECT_TRUE(decoded.bytes == input) << "attempt " << attempt;
    }
}

}  // namespace
