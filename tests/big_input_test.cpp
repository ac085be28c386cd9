// An input past 2 GiB converts like a small one, in the memory a small one takes: sizes and
// positions are 64-bit throughout, and the input goes through in chunks.
#include "declaration_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string read_range(const std::string& path, std::uint64_t offset, std::size_t size)
{
    const int file = ::open(path.c_str(), O_RDONLY);
    std::string text(size, '\0');
    const ssize_t got = ::pread(file, text.data(), size, static_cast<off_t>(offset));
    ::close(file);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
}

TEST(BigInput, SparseFilePastTwoGibibytes)
{
    temp_directory directory;
    const std::uint64_t count = (std::uint64_t{1} << 31) + 17;
    const std::uint64_t output_size = declaration_length(count);
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(directory.path.c_str(), &disk), 0);
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < output_size + (std::uint64_t{1} << 30))
        GTEST_SKIP() << "not enough free disk for a " << output_size << "-byte output";

    // Zeros, then 01 02 03 as the last three bytes.
    const std::string input = directory.path + "/big";
    const int file = ::open(input.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::pwrite(file, "\x01\x02\x03", 3, static_cast<off_t>(count - 3)), 3);
    ASSERT_EQ(::close(file), 0);

    const program_result result = run_program(directory.path, {"big"}, 600);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_LT(result.peak_kib, 16 * 1024);

    const std::string output = directory.path + "/tolpurk_big.txt";
    std::string zeros_line = "\"";
    for (int i = 0; i < 20; ++i)
        zeros_line += "00,";
    zeros_line += "\"+...\r\n";
    EXPECT_EQ(read_range(output, 0, declaration_header.size() + zeros_line.size()), declaration_header + zeros_line);
    // 2^31 + 17 bytes leave 5 on the last line, after full lines of zeros.
    const std::string tail = zeros_line + "\"00,00,01,02,03\"\r\n\r\n";
    EXPECT_EQ(read_range(output, output_size - tail.size(), tail.size() + 1), tail);
}

}  // namespace
