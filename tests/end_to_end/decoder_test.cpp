// The real decoder, run in a fresh directory: round trips through both programs, and what
// it refuses, with its console bytes, exit status and the files it leaves.
#include "declaration_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works in the folder of `folder_test`: `at()` names a file there and `files()` lists
// it, in name order as the expectations below show.
class Decoder : public folder_test {
protected:
    // Hands `decoder_under_test()` to `run` as the program, so every call below runs the decoder
    // with exactly the arguments given.
    program_result decode(const std::vector<std::string>& arguments) { return run(arguments, decoder_under_test()); }
};

TEST_F(Decoder, RoundTripsThroughBothPrograms)
{
    // Fifteen sizes around the 20-byte line length: a whole number of lines, one byte past it, and
    // one byte short of the next line. For example, `lines` = 2 gives 40, 41 and 59 bytes. Each
    // size is also its seed, so every input can be reproduced.
    std::vector<byte_vector> inputs;
    for (std::size_t lines = 0; lines <= 4; ++lines)
        for (std::size_t count : {20 * lines, 20 * lines + 1, 20 * lines + 19})
            inputs.push_back(random_bytes(count, static_cast<std::uint32_t>(count)));
    // Every byte value once, in order from 0 to 255.
    byte_vector all_values;
    for (int value = 0; value < 256; ++value)
        all_values.push_back(static_cast<unsigned char>(value));
    inputs.push_back(all_values);
    // 1,000,003 is 50,000 full lines plus 3 bytes; 3 << 20 is 3,145,728 bytes.
    inputs.push_back(random_bytes(1'000'003, 1));
    inputs.push_back(random_bytes(3 << 20, 2));
    // An ASSERT inside this lambda returns only from the lambda, so a failed conversion skips that
    // row and the next rows still run.
    const auto check_row = [&](const byte_vector& input) {
        write_file(at("input"), input);
        // `run_program` without a program argument runs the converter, which writes
        // tolpurk_input.txt beside the input.
        ASSERT_EQ(run_program(directory.path, {"input"}).status, 0);
        ::unlink(at("back").c_str());
        const program_result result = decode({"tolpurk_input.txt", "back"});
        EXPECT_EQ(result.status, 0) << input.size() << " bytes: " << result.out;
        // A successful decode writes nothing to either stream.
        EXPECT_EQ(result.out + result.err, "");
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch on the 3 MiB input is not printed in
        // full.
        EXPECT_TRUE(read_file(at("back")) == as_text(input)) << input.size() << " bytes";
        // No temporary file or other leftover may remain beside the three names.
        EXPECT_EQ(files(), (std::vector<std::string>{"back", "input", "tolpurk_input.txt"}));
    };
    for (const byte_vector& input : inputs)
        check_row(input);
}

TEST_F(Decoder, ChoosesTheDeclarationByName)
{
    // Two declarations, each followed by its hex line: "41" gives "A", and "42,43" gives "BC".
    write_file(at("source.txt"), "PROCEDURE x()\r\npremier est une cha\xEEne=...\r\n\"41\"\r\nsecond est une cha\xEEne=...\r\n\"42,43\"\r\n");
    // With no variable argument, the first declaration in the text is decoded.
    EXPECT_EQ(decode({"source.txt", "first"}).status, 0);
    EXPECT_EQ(read_file(at("first")), "A");
    // "Second" finds the declaration written as "second", so names are matched regardless of
    // letter case.
    EXPECT_EQ(decode({"source.txt", "second", "Second"}).status, 0);
    EXPECT_EQ(read_file(at("second")), "BC");
    const program_result absent = decode({"source.txt", "third", "troisieme"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, console_line("file <source.txt> ligne 6 colonne 1 : declaration \"troisieme est une chaine=...\" attendue"));
    // A refused run creates no output file.
    EXPECT_FALSE(file_exists(at("third")));
}

TEST_F(Decoder, RefusalNamesTheVariableItFoundNowhere)
{
    // The variable exactly as typed, however long; "nom" when none was. A redirected Windows
    // console gets its code page, here Windows-1252, where ô is 0xF4 and é 0xE9.
    const bool windows = testing_windows_program();
    const std::string other_declaration = "PROCEDURE x()\r\npremier est une cha\xEEne=...\r\n\"41\"\r\n";
    const std::string accented = "ic\xC3\xB4ne_donn\xC3\xA9\x65s";
    const std::string long_name(windows ? 20'000 : 128'000, 'v');
    const struct {
        std::string text;
        std::vector<std::string> variable;
        std::string shown;
    } cases[] = {
        {"PROCEDURE x()\r\nRENVOYER 1\r\n\r\n", {}, "nom"},
        {other_declaration, {accented}, windows ? "ic\xF4ne_donn\xE9\x65s" : accented},
        {other_declaration, {long_name}, long_name},
    };
    for (const auto& c : cases) {
        write_file(at("source.txt"), c.text);
        std::vector<std::string> arguments = {"source.txt", "back"};
        // A case with no variable passes only two arguments; its message then shows "nom".
        arguments.insert(arguments.end(), c.variable.begin(), c.variable.end());
        const program_result result = decode(arguments);
        // Only the first 20 bytes are shown on failure, which keeps the long name out of the
        // report.
        EXPECT_EQ(result.status, 1) << c.shown.substr(0, 20);
        EXPECT_EQ(result.out, console_line("file <source.txt> ligne 4 colonne 1 : declaration \"" + c.shown +
                                           " est une chaine=...\" attendue"))
            << c.shown.substr(0, 20);
        EXPECT_EQ(result.err, "");
        // The refused run creates no "back" and leaves nothing else.
        EXPECT_EQ(files(), std::vector<std::string>{"source.txt"});
    }
    if (windows)
        return;
    // On Linux, bytes that are no UTF-8 are given back as they came: Windows-1252 here.
    const program_result latin = decode({"source.txt", "back", "donn\xE9\x65s"});
    EXPECT_EQ(latin.out, console_line("file <source.txt> ligne 4 colonne 1 : declaration \"donn\xE9\x65s est une chaine=...\" attendue"));
}

TEST_F(Decoder, NeverOverwritesAnExistingFile)
{
    write_file(at("source.txt"), declaration_of({0x41}));
    write_file(at("back"), "an earlier file");
    const program_result result = decode({"source.txt", "back"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <back> existe deja !"));
    EXPECT_EQ(result.err, "");
    // The earlier file keeps its contents; the decoder does not open it for writing.
    EXPECT_EQ(read_file(at("back")), "an earlier file");
    EXPECT_EQ(files(), (std::vector<std::string>{"back", "source.txt"}));
}

TEST_F(Decoder, RefusedTextLeavesNoOutput)
{
    // The second line ends in a comma and a continuation, so the third line "4" is read as further
    // digits. Column 1 is its quote and column 2 the digit, so the second digit is missing at
    // column 3.
    write_file(at("source.txt"), "x est une cha\xEEne=...\r\n\"41,\"+...\r\n\"4\"\r\n");
    const program_result result = decode({"source.txt", "back"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <source.txt> ligne 3 colonne 3 : second chiffre hexadecimal attendu"));
    EXPECT_EQ(result.err, "");
    // A refused text leaves no output file behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"source.txt"}));
}

TEST_F(Decoder, UsageMissingTextAndUnwritableOutput)
{
    // Both zero arguments and a single argument print the usage line.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"only.txt"}}) {
        const program_result usage = decode(arguments);
        EXPECT_EQ(usage.status, 1);
        EXPECT_EQ(usage.out, console_line("Usage: Plomtrix-decode <filename(in)> <filename(out)> [variable]"));
    }
    const program_result missing = decode({"missing.txt", "back"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, console_line("file <missing.txt> fichier introuvable !"));

    write_file(at("source.txt"), declaration_of({0x41}));
    // An empty name names no file: nothing can be written there, nothing is taken.
    for (const std::string output : {"no_such_directory/back", ""}) {
        const program_result unwritable = decode({"source.txt", output});
        EXPECT_EQ(unwritable.status, 1) << "'" << output << "'";
        EXPECT_EQ(unwritable.out, console_line("file <" + output + "> ecriture impossible !")) << "'" << output << "'";
        EXPECT_EQ(files(), (std::vector<std::string>{"source.txt"})) << "'" << output << "'";
    }
}

TEST_F(Decoder, WritesToAUsbStickThroughFuse)
{
    if (testing_windows_program())
        GTEST_SKIP() << "a Linux mount";
    if (const std::string missing = usb_sticks_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    // FAT and exFAT through FUSE, as a USB stick is mounted where the kernel's drivers are not
    // used: no hard links, no unnamed files, no rename that refuses to replace. The new
    // output's name is made where it is free, then the whole output copied into it; an
    // existing name is refused as anywhere else.
    on_each_usb_stick([](const std::string& point, const std::string& driver) {
        const byte_vector input = random_bytes(5000, 34);
        write_file(point + "/source.txt", declaration_of(input));
        // Each stick is mounted at `point`, and the decoder runs with that mount as its folder.
        const program_result first = run_program(point, {"source.txt", "back"}, 60, decoder_under_test());
        EXPECT_EQ(first.status, 0) << driver << ": " << first.out;
        EXPECT_EQ(first.out + first.err, "") << driver;
        EXPECT_TRUE(read_file(point + "/back") == as_text(input)) << driver;
        // A second run on the same name must be refused, with the first output unchanged.
        const program_result again = run_program(point, {"source.txt", "back"}, 60, decoder_under_test());
        EXPECT_EQ(again.status, 1) << driver;
        EXPECT_EQ(again.out, console_line("file <back> existe deja !")) << driver;
        EXPECT_TRUE(read_file(point + "/back") == as_text(input)) << driver;
        // Exactly these two names, so no temporary file is left on the stick.
        EXPECT_EQ(list_directory(point), (std::vector<std::string>{"back", "source.txt"})) << driver;
    });
}

TEST_F(Decoder, OutputPathsAsWindowsNamesThem)
{
    if (!testing_windows_program())
        GTEST_SKIP() << "Windows names";
    // Under Wine, Z: is the Linux root and C: the prefix's drive_c.
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        GTEST_SKIP() << "needs WINEPREFIX to find drive C";
    // The process id keeps the folder on drive C apart from other runs.
    const std::string on_c = "plomtrix-decode-" + std::to_string(::getpid());
    const std::string c_directory = std::string(prefix) + "/drive_c/" + on_c;
    ASSERT_EQ(::mkdir(c_directory.c_str(), 0700), 0);
    // For example, /tmp/abc becomes Z:\tmp\abc, the same folder as seen through Z:.
    std::string z_directory = "Z:" + directory.path;
    for (char& c : z_directory)
        if (c == '/')
            c = '\\';
    const byte_vector input = random_bytes(1000, 35);
    write_file(at("source.txt"), declaration_of(input));
    const struct {
        std::string name;
        std::string lands_at;
    } names[] = {
        {"C:\\" + on_c + "\\back.bin", c_directory + "/back.bin"},
        {"C:/" + on_c + "/forward.bin", c_directory + "/forward.bin"},
        {z_directory + "\\z.bin", at("z.bin")},
        {".\\dot.bin", at("dot.bin")},
        {"relative.bin", at("relative.bin")},
    };
    for (const auto& n : names) {
        const program_result result = decode({"source.txt", n.name});
        EXPECT_EQ(result.status, 0) << n.name << ": " << result.out;
        EXPECT_TRUE(file_exists(n.lands_at) && read_file(n.lands_at) == as_text(input)) << n.name;
    }
    // A colon after the file name is read by Windows as a stream of x.bin. The decoder refuses it
    // as unwritable, and the listing below shows no x.bin was made.
    const program_result stream = decode({"source.txt", "x.bin:s"});
    EXPECT_EQ(stream.status, 1);
    EXPECT_EQ(stream.out, console_line("file <x.bin:s> ecriture impossible !"));
    // The two outputs on drive C are outside this folder, so they are absent here.
    EXPECT_EQ(files(), (std::vector<std::string>{"dot.bin", "relative.bin", "source.txt", "z.bin"}));
    // Removes what the test made in drive_c, which no temporary directory cleans up.
    for (const char* name : {"back.bin", "forward.bin"})
        ::unlink((c_directory + "/" + name).c_str());
    ::rmdir(c_directory.c_str());
}

TEST_F(Decoder, DriveRelativeNameLandsInThatDrivesFolder)
{
    if (!testing_windows_program())
        GTEST_SKIP() << "Windows names";
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr)
        GTEST_SKIP() << "needs WINEPREFIX to add a drive";
    // "Y:back.bin" lies in drive Y's current folder, its root, whatever folder the run starts
    // in. Drive Y on another file system than this folder, as two drives are on Windows,
    // where nothing moves between them by a rename.
    struct stat here {};
    struct stat shared_memory {};
    // If both places share one device, drive Y would not stand apart from this folder, so the test
    // is skipped.
    if (::stat(directory.path.c_str(), &here) != 0 || ::stat("/dev/shm", &shared_memory) != 0 ||
        here.st_dev == shared_memory.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than the test folder's, for a drive of its own";
    const temp_directory drive("/dev/shm");
    // An entry in the prefix's dosdevices folder that links y: to the new folder gives Wine a
    // drive Y.
    const std::string letter = std::string(prefix) + "/dosdevices/y:";
    ASSERT_EQ(::symlink(drive.path.c_str(), letter.c_str()), 0);
    const byte_vector input = random_bytes(1000, 38);
    write_file(at("source.txt"), declaration_of(input));
    const program_result result = decode({"source.txt", "Y:back.bin"});
    ::unlink(letter.c_str());
    EXPECT_EQ(result.status, 0) << result.out;
    // Only back.bin appears on drive Y; no temporary file is left there.
    EXPECT_EQ(drive.files(), std::vector<std::string>{"back.bin"});
    EXPECT_TRUE(read_file(drive.at("back.bin")) == as_text(input));
    // Nothing is written in the folder the run started in.
    EXPECT_EQ(files(), std::vector<std::string>{"source.txt"});
}

}  // namespace
