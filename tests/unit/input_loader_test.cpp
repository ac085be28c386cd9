// Opening only regular files, and reading them byte for byte in chunks.
#include "input_loader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Reads the whole file in chunks of `chunk_size` bytes; every chunk but the last is full.
byte_vector load_in_chunks(const std::string& path, std::size_t chunk_size)
{
    input_file file;
    EXPECT_TRUE(file.open(path)) << path;
    byte_vector loaded;
    byte_vector chunk(chunk_size);
    for (;;) {
        const std::int64_t got = load_input_file(file, chunk.data(), chunk.size());
        EXPECT_GE(got, 0);
        if (got <= 0)
            break;
        loaded.insert(loaded.end(), chunk.begin(), chunk.begin() + got);
        if (static_cast<std::size_t>(got) < chunk_size)
            break;
    }
    return loaded;
}

TEST(InputLoader, LoadsEveryByteUnchanged)
{
    temp_directory directory;
    // Small files in chunks of every kind, a byte and seven at a time too; a large one in
    // chunks that do and do not divide it.
    const std::vector<std::size_t> every_chunk = {1, 7, 1 << 20};
    const std::vector<std::size_t> large_chunks = {65'520, 1 << 20};
    const struct {
        const char* what;
        byte_vector contents;
        const std::vector<std::size_t>& chunks;
    } cases[] = {
        {"empty", {}, every_chunk},
        {"one byte", {0x7F}, every_chunk},
        {"line ends, end-of-file and zero bytes", {'a', 0x0D, 0x0A, 'b', 0x0A, 0x1A, 0x00, 0x0D, 0xFF, 0x1A}, every_chunk},
        {"ten KiB", random_bytes(10 << 10, 12), every_chunk},
        {"three MiB", random_bytes(3 << 20, 11), large_chunks},
    };
    for (const auto& c : cases) {
        const std::string path = directory.path + "/input";
        write_file(path, c.contents);
        for (const std::size_t chunk_size : c.chunks)
            EXPECT_TRUE(load_in_chunks(path, chunk_size) == c.contents) << c.what << ", chunks of " << chunk_size;
    }
}

TEST(InputLoader, ReadsToTheEndWhateverSizeTheFileReports)
{
    // /proc files report a size of 0 and hold bytes.
    const std::string expected = read_file("/proc/self/mounts");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(as_text(load_in_chunks("/proc/self/mounts", 1 << 16)), expected);
}

TEST(InputLoader, RefusesWhatIsNotARegularFile)
{
    temp_directory directory;
    const std::string fifo = directory.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = directory.path + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const std::string& name : {std::string(), directory.path + "/missing", directory.path, fifo,
                                    socket_path, std::string("/dev/zero"), std::string("/dev/tty")}) {
        input_file input;
        EXPECT_FALSE(input.open(name)) << "'" << name << "'";
    }
    ::close(listener);
}

}  // namespace
