// An input past 2 GiB converts like a small one, in the memory a small one takes, and its
// declaration decodes back to it: sizes and positions are 64-bit throughout, and both
// programs go through in small chunks.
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

// Whether two files hold the same bytes, read a block at a time.
bool same_contents(const std::string& first, const std::string& second)
{
    const int a = ::open(first.c_str(), O_RDONLY);
    const int b = ::open(second.c_str(), O_RDONLY);
    bool same = a >= 0 && b >= 0;
    std::string block_a(1 << 20, '\0');
    std::string block_b(1 << 20, '\0');
    while (same) {
        const ssize_t got_a = ::read(a, block_a.data(), block_a.size());
        const ssize_t got_b = ::read(b, block_b.data(), block_b.size());
        same = got_a == got_b && got_a >= 0 && block_a.compare(0, static_cast<std::size_t>(got_a), block_b, 0, static_cast<std::size_t>(got_b)) == 0;
        if (got_a <= 0)
            break;
    }
    ::close(a);
    ::close(b);
    return same;
}

TEST(BigInput, SparseFilePastTwoGibibytes)
{
    temp_directory directory;
    const std::uint64_t count = (std::uint64_t{1} << 31) + 17;
    const std::uint64_t output_size = declaration_length(count);
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(directory.path.c_str(), &disk), 0);
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < output_size + count + (std::uint64_t{1} << 30))
        GTEST_SKIP() << "not enough free disk for a " << output_size << "-byte output and its decoding";

    // Zeros, then 01 02 03 as the last three bytes.
    const std::string input = directory.path + "/big";
    const int file = ::open(input.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::pwrite(file, "\x01\x02\x03", 3, static_cast<off_t>(count - 3)), 3);
    ASSERT_EQ(::close(file), 0);

    const measured_run converted = run_measured(directory.path, {"big"}, 600);
    ASSERT_EQ(converted.result.status, 0);
    EXPECT_EQ(converted.result.out + converted.result.err, "");
    EXPECT_LE(converted.peak_kib, 2048);

    const std::string output = directory.path + "/tolpurk_big.txt";
    std::string zeros_line = "\"";
    for (int i = 0; i < 20; ++i)
        zeros_line += "00,";
    zeros_line += "\"+...\r\n";
    EXPECT_EQ(read_range(output, 0, declaration_header.size() + zeros_line.size()), declaration_header + zeros_line);
    // 2^31 + 17 bytes leave 5 on the last line, after full lines of zeros.
    const std::string tail = zeros_line + "\"00,00,01,02,03\"\r\n\r\n";
    EXPECT_EQ(read_range(output, output_size - tail.size(), tail.size() + 1), tail);

    const measured_run decoded = run_measured(directory.path, {"tolpurk_big.txt", "back"}, 600, decoder_under_test());
    ASSERT_EQ(decoded.result.status, 0);
    EXPECT_EQ(decoded.result.out + decoded.result.err, "");
    EXPECT_LE(decoded.peak_kib, 2048);
    EXPECT_TRUE(same_contents(input, directory.path + "/back"));
}

}  // namespace
