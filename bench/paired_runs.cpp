// Times commands against each other in paired rounds: each round runs every command once,
// in reverse order every other round, so that a slow spell of a shared machine falls on all
// of them alike. A first round, untimed, warms the caches and the memory a virtual machine
// backs on first use. Prints the median wall time of each command, in seconds, on one line.
// Usage: plomtrix_paired_runs ROUNDS PREPARE COMMAND...
// PREPARE runs through /bin/sh before every command, untimed ("" for none); each COMMAND
// is split at spaces and run directly, its standard output sent to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `words` with standard output on /dev/null and gives its wall time; false when it
// cannot run or fails.
bool run(const std::vector<std::string>& words, double& seconds)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int rounds = std::atoi(argv[1]);
    const std::string prepare = argv[2];
    std::vector<std::vector<std::string>> commands;
    for (int i = 3; i < argc; ++i) {
        std::istringstream words(argv[i]);
        commands.emplace_back();
        for (std::string word; words >> word;)
            commands.back().push_back(word);
    }
    std::vector<std::vector<double>> seconds(commands.size());
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t index = round % 2 == 0 ? k : commands.size() - 1 - k;
            if (!prepare.empty() && std::system(prepare.c_str()) != 0)
                return 1;
            double one = 0;
            if (!run(commands[index], one)) {
                std::fprintf(stderr, "failed: %s\n", argv[3 + index]);
                return 1;
            }
            if (round >= 0)
                seconds[index].push_back(one);
        }
    }
    for (const std::vector<double>& runs : seconds)
        std::printf("%.6f ", median(runs));
    std::printf("\n");
    return 0;
}
