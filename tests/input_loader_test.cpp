// Loading files byte for byte, and refusing what is not a readable regular file.
#include "input_loader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

byte_vector loaded(const std::optional<input_bytes>& input)
{
    return byte_vector(input->bytes.get(), input->bytes.get() + input->count);
}

TEST(InputLoader, LoadsEveryByteUnchanged)
{
    temp_directory directory;
    // Each case pairs a label, printed on failure, with the exact contents written and expected
    // back.
    const struct {
        const char* what;
        byte_vector contents;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x7F}},
        {"line ends, end-of-file and zero bytes", {'a', 0x0D, 0x0A, 'b', 0x0A, 0x1A, 0x00, 0x0D, 0xFF, 0x1A}},
        {"three MiB", random_bytes(3 << 20, 11)},
    };
    for (const auto& c : cases) {
        // Every case reuses one name in the same temporary directory.
        const std::string path = directory.path + "/input";
        write_file(path, c.contents);
        const std::optional<input_bytes> input = load_input_file(path);
        ASSERT_TRUE(input.has_value()) << c.what;
        EXPECT_EQ(input->count, c.contents.size()) << c.what;
        EXPECT_TRUE(loaded(input) == c.contents) << c.what;
    }
}

TEST(InputLoader, RefusesWhatIsNotARegularFile)
{
    temp_directory directory;
    const std::string fifo = directory.path + "/fifo";
    // A FIFO and, below, a bound Unix socket give two names that exist but are not regular files.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = directory.path + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy is bounded one byte short of sun_path, and the value-initialised address leaves
    // that last byte zero, so the path stays terminated even if truncated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // These are refused in turn: an empty name, a missing file, a directory, the FIFO, the socket,
    // and /dev/zero, a character device that would never reach an end.
    for (const std::string& name : {std::string(), directory.path + "/missing", directory.path,
                                    fifo, socket_path, std::string("/dev/zero")})
        EXPECT_FALSE(load_input_file(name).has_value()) << "'" << name << "'";
    ::close(listener);
}

}  // namespace
