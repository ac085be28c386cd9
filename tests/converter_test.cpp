// The real program, run in a fresh directory: console bytes, exit status and files left.
#include "declaration_decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of every output, with its accented letter as a single byte; every line, including
// the blank one that ends the output, ends in CR LF.
const std::string header_line = "code_binaire_texte est une cha\xEEne=...\r\n";
// Printed on standard output, not standard error, when no input name is given.
const std::string usage_line = "Usage: Plomtrix <filename(in)>";

// One refusal covers a missing or unreadable input and an output that cannot be made: in each of
// these cases the tests below expect this line, naming the input.
std::string not_found_line(const std::string& input_name)
{
    return console_line("file <" + input_name + "> fichier introuvable !");
}

// Each test gets its own empty directory, and files() lists it whole, so a test can check that a
// run left no temporary or partial file beside the expected ones.
class Converter : public ::testing::Test {
protected:
    program_result run(const std::vector<std::string>& arguments)
    {
        return run_program(directory.path, arguments);
    }
    std::string at(const std::string& name) const { return directory.path + "/" + name; }
    std::vector<std::string> files() const { return list_directory(directory.path); }

    temp_directory directory;
};

// The output's name is the input's with tolpurk_ before it and .txt after it, in the same
// directory; the bytes 41 42 43 become one quoted literal of three groups, and the input is left
// unchanged.
TEST_F(Converter, ConvertsAFileNextToItsInput)
{
    write_file(at("data.bin"), "ABC");
    const program_result result = run({"data.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"data.bin", "tolpurk_data.bin.txt"}));
    EXPECT_EQ(read_file(at("tolpurk_data.bin.txt")), header_line + "\"41,42,43\"\r\n\r\n");
    EXPECT_EQ(read_file(at("data.bin")), "ABC");
}

TEST_F(Converter, ConvertsInputsOfEverySizeExactly)
{
    // The sizes sit around 20, the bytes a full line holds: 19, 20 and 21 give a line one short,
    // exactly full and one over, and 40 and 41 do the same at two lines. 0 is the empty input, and
    // the large sizes need many reads. Each size seeds its own random bytes, and both the text's
    // length and its decoded bytes are checked.
    for (std::size_t count : {0u, 1u, 19u, 20u, 21u, 40u, 41u, 4096u, 1'000'003u}) {
        const byte_vector input = random_bytes(count, static_cast<std::uint32_t>(count));
        write_file(at("input"), input);
        const program_result result = run({"input"});
        ASSERT_EQ(result.status, 0) << count;
        EXPECT_EQ(result.out + result.err, "") << count;
        const std::string text = read_file(at("tolpurk_input.txt"));
        EXPECT_EQ(text.size(), declaration_length(count)) << count;
        const decoded_declaration decoded = decode_declaration(text);
        EXPECT_EQ(decoded.error, "") << count;
        EXPECT_TRUE(decoded.bytes == input) << count;
    }
}

// No bytes still give one empty literal and the closing blank line.
TEST_F(Converter, EmptyInputGivesTheEmptyDeclaration)
{
    write_file(at("empty"), "");
    EXPECT_EQ(run({"empty"}).status, 0);
    EXPECT_EQ(read_file(at("tolpurk_empty.txt")), header_line + "\"\"\r\n\r\n");
}

// The second run's one-byte output must hold nothing of the first run's 1000-byte one: the old
// file is replaced, not written over in place.
TEST_F(Converter, RunningAgainOverwritesTheEarlierOutputWhole)
{
    write_file(at("input"), random_bytes(1000, 5));
    ASSERT_EQ(run({"input"}).status, 0);
    write_file(at("input"), "\x0A");
    EXPECT_EQ(run({"input"}).status, 0);
    EXPECT_EQ(read_file(at("tolpurk_input.txt")), header_line + "\"0A\"\r\n\r\n");
}

// Only the first argument is read; the others name no input and give no output.
TEST_F(Converter, ExtraArgumentsAreIgnored)
{
    write_file(at("first"), "ABC");
    const program_result result = run({"first", "second", "third"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"first", "tolpurk_first.txt"}));
}

// Status 1, the usage line, and no file made at all.
TEST_F(Converter, WithoutAnInputNamePrintsTheUsage)
{
    const program_result result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line(usage_line));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(files().empty());
}

// A directory, a fifo, a link to a device, a dangling link, an empty name and a missing file are
// each refused as not found, with status 1 and the directory left exactly as it was.
TEST_F(Converter, InputThatCannotBeReadIsNotFound)
{
    ASSERT_EQ(::mkdir(at("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", at("device").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
    const std::vector<std::string> before = files();
    for (const char* name : {"missing", "", "folder", "fifo", "device", "dangling"}) {
        const program_result result = run_program(directory.path, {name}, 10);
        EXPECT_EQ(result.status, 1) << "'" << name << "'";
        EXPECT_EQ(result.out, not_found_line(name));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), before) << "'" << name << "'";
    }
}

// The input is opened before the output is begun, so a failed open returns before any earlier
// output is touched.
TEST_F(Converter, InputThatCannotBeReadLeavesAnEarlierOutputAlone)
{
    write_file(at("tolpurk_gone.txt"), "earlier output");
    const program_result result = run({"gone"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, not_found_line("gone"));
    EXPECT_EQ(read_file(at("tolpurk_gone.txt")), "earlier output");
}

// The whole input name, directory part included, goes after the prefix: sub/data.bin gives
// tolpurk_sub/data.bin.txt, which needs the folder tolpurk_sub. Without that folder the run is
// refused as not found and makes nothing.
TEST_F(Converter, NameWithADirectoryPartNeedsThePrefixedDirectory)
{
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0700), 0);
    write_file(at("sub/data.bin"), "ABC");

    const program_result without = run({"sub/data.bin"});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.out, not_found_line("sub/data.bin"));
    EXPECT_EQ(files(), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(read_file(at("sub/data.bin")), "ABC");

    ASSERT_EQ(::mkdir(at("tolpurk_sub").c_str(), 0700), 0);
    const program_result with = run({"sub/data.bin"});
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.out, "");
    EXPECT_EQ(read_file(at("tolpurk_sub/data.bin.txt")), header_line + "\"41,42,43\"\r\n\r\n");
}

// When a directory sits where the output goes, the refusal names the input, as for an unreadable
// one, not the output.
TEST_F(Converter, OutputThatCannotBeCreatedIsReportedAgainstTheInput)
{
    write_file(at("data"), "ABC");
    ASSERT_EQ(::mkdir(at("tolpurk_data.txt").c_str(), 0700), 0);
    const program_result result = run({"data"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, not_found_line("data"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(at("data")), "ABC");
}

// Through a link to /dev/full every write fails for lack of space. The message names the output,
// and afterwards only the input is left, with the link named as the output gone too.
TEST_F(Converter, FailedWriteIsReportedAndLeavesNoOutput)
{
    write_file(at("data"), random_bytes(100'000, 9));
    ASSERT_EQ(::symlink("/dev/full", at("tolpurk_data.txt").c_str()), 0);
    const program_result result = run({"data"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <tolpurk_data.txt> ecriture impossible !"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"data"}));
}

}  // namespace
