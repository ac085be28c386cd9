// Every failing, interrupted or short system call, one at a time, at every point of a run;
// runs stopped part-way; two runs at once on a slow disk. After each, the output name holds
// the earlier output unchanged or the whole new declaration, and nothing else is left.
#include "declaration_format.h"
#include "literal_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

// Sets the variables for the runs made while it lives.
struct scoped_environment {
    explicit scoped_environment(const std::map<std::string, std::string>& variables)
    {
        for (const auto& [name, value] : variables) {
            ::setenv(name.c_str(), value.c_str(), 1);
            names.push_back(name);
        }
    }
    ~scoped_environment()
    {
        for (const std::string& name : names)
            ::unsetenv(name.c_str());
    }
    std::vector<std::string> names;
};

using fault_plan = std::map<std::string, std::string>;

started_program start_with_fault(const std::string& directory, const fault_plan& fault)
{
    fault_plan variables = fault;
    variables["LD_PRELOAD"] = PLOMTRIX_FAULT_SHIM;
    const scoped_environment environment(variables);
    return start_program(directory, {"input"}, 20, PLOMTRIX_DYNAMIC_PROGRAM);
}

program_result run_with_fault(const std::string& directory, const fault_plan& fault)
{
    started_program started = start_with_fault(directory, fault);
    return finish_program(started);
}

// For each kind of call, what each call of a run without faults was made on: i for the
// input, o for the output, - for no file.
std::map<std::string, std::string> calls_in_a_clean_run(const byte_vector& input, bool had_output)
{
    temp_directory directory;
    write_file(directory.path + "/input", input);
    if (had_output)
        write_file(directory.path + "/tolpurk_input.txt", "an earlier output");
    // The report goes beside the run's directory, not into it.
    temp_directory report_directory;
    const std::string report = report_directory.path + "/calls";
    const program_result result = run_with_fault(directory.path, {{"PLOMTRIX_FAULT_REPORT", report}});
    EXPECT_EQ(result.status, 0);
    std::map<std::string, std::string> calls;
    std::istringstream lines(read_file(report));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, roles;
        long count = 0;
        fields >> kind >> count >> roles;
        EXPECT_EQ(roles.size(), static_cast<std::size_t>(count)) << kind;
        calls[kind] = roles;
    }
    return calls;
}

enum class outcome { converts, not_found, write_fails, converts_or_not_found };

struct fault_kind {
    const char* call;
    const char* mode;
    int error;
};

const fault_kind fault_kinds[] = {
    {"stat", "fail", EACCES},   {"open", "fail", EACCES},   {"open", "fail", EMFILE},
    {"fstat", "fail", EIO},     {"read", "fail", EIO},      {"read", "fail", EINTR},
    {"read", "short", 0},       {"write", "fail", ENOSPC},  {"write", "fail", EIO},
    {"write", "fail", EFBIG},   {"write", "fail", EINTR},   {"write", "short", 0},
    {"close", "fail", EIO},     {"fchmod", "fail", EPERM},  {"linkat", "fail", EDQUOT},
    {"rename", "fail", EIO},    {"malloc", "fail", ENOMEM},
};

// What the contract says a fault must lead to, from the call and what it was made on.
outcome expected_outcome(const fault_kind& fault, char role)
{
    const std::string call = fault.call;
    const std::string mode = fault.mode;
    // Interrupted and short transfers are resumed; a failed close of the input loses
    // nothing, every byte having been read.
    if (mode == "short" || fault.error == EINTR || (call == "close" && role == 'i'))
        return outcome::converts;
    // The program's allocations are needed (the names, the buffers: failing them is the
    // not-found line), but the C++ runtime's first one, its reserve for exceptions, may fail
    // without harm: the sweep cannot tell them apart, so it accepts either, and checks the
    // files all the same.
    if (call == "malloc")
        return outcome::converts_or_not_found;
    if (call == "write" || call == "close" || call == "linkat" || call == "rename")
        return outcome::write_fails;
    return outcome::not_found;  // the input, or the creation of the output
}

TEST(FaultInjection, EveryFaultEndsAsTheContractSays)
{
    const std::string earlier_output = "an earlier output";
    int runs = 0;
    // One line of three bytes, and several chunks and a bit.
    for (const byte_vector& input : {byte_vector{'A', 'B', 'C'}, random_bytes(3 * chunk_bytes + 7, 21)}) {
        const std::string expected = declaration_of(input);
        for (const bool had_output : {false, true}) {
            const std::map<std::string, std::string> calls = calls_in_a_clean_run(input, had_output);
            for (const fault_kind& fault : fault_kinds) {
                const std::string& roles = calls.at(fault.call);
                // Permissions are copied only from an earlier output.
                if (std::string(fault.call) != "fchmod" || had_output) {
                    ASSERT_FALSE(roles.empty()) << fault.call;
                }
                for (std::size_t at = 1; at <= roles.size(); ++at) {
                    const std::string where = std::string(fault.call) + " " + fault.mode + " errno " +
                                              std::to_string(fault.error) + " at call " + std::to_string(at) +
                                              " (on " + roles[at - 1] + ")" +
                                              (had_output ? ", earlier output present" : "") + ", " +
                                              std::to_string(input.size()) + " bytes";
                    temp_directory directory;
                    const std::string output_path = directory.path + "/tolpurk_input.txt";
                    write_file(directory.path + "/input", input);
                    if (had_output) {
                        write_file(output_path, earlier_output);
                        // Bits no new file gets: failing to copy them cannot go unseen.
                        ::chmod(output_path.c_str(), 0600);
                    }
                    const program_result result = run_with_fault(
                        directory.path, {{"PLOMTRIX_FAULT_CALL", fault.call},
                                         {"PLOMTRIX_FAULT_AT", std::to_string(at)},
                                         {"PLOMTRIX_FAULT_MODE", fault.mode},
                                         {"PLOMTRIX_FAULT_ERRNO", std::to_string(fault.error)}});
                    ++runs;

                    EXPECT_EQ(result.err, "") << where;
                    EXPECT_TRUE(read_file(directory.path + "/input") == as_text(input)) << where;
                    outcome ended = result.status == 0 ? outcome::converts : outcome::not_found;
                    if (result.out == console_line("file <tolpurk_input.txt> ecriture impossible !"))
                        ended = outcome::write_fails;
                    const outcome wanted = expected_outcome(fault, roles[at - 1]);
                    if (wanted == outcome::converts_or_not_found)
                        EXPECT_TRUE(ended == outcome::converts || ended == outcome::not_found) << where;
                    else
                        EXPECT_EQ(static_cast<int>(ended), static_cast<int>(wanted)) << where;

                    // Only the input and, unless the run failed without an earlier one, the output.
                    std::vector<std::string> left = {"input"};
                    if (result.status == 0 || had_output)
                        left.push_back("tolpurk_input.txt");
                    EXPECT_EQ(list_directory(directory.path), left) << where;
                    if (result.status == 0) {
                        EXPECT_EQ(result.out, "") << where;
                        EXPECT_TRUE(read_file(output_path) == expected) << where;
                    } else {
                        EXPECT_EQ(result.status, 1) << where;
                        if (ended == outcome::not_found) {
                            EXPECT_EQ(result.out, console_line("file <input> fichier introuvable !")) << where;
                        }
                        if (had_output) {
                            EXPECT_EQ(read_file(output_path), earlier_output) << where;
                        }
                    }
                }
            }
        }
    }
    std::cout << "fault runs: " << runs << "\n";
}

TEST(FaultInjection, InputThatShrinksWhileReadGivesTheBytesStillThere)
{
    temp_directory directory;
    const byte_vector input = random_bytes(1000, 5);
    write_file(directory.path + "/input", input);
    const program_result result = run_with_fault(
        directory.path, {{"PLOMTRIX_FAULT_CALL", "read"}, {"PLOMTRIX_FAULT_AT", "1"}, {"PLOMTRIX_FAULT_MODE", "shrink"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    const byte_vector first_half(input.begin(), input.begin() + 500);
    EXPECT_EQ(read_file(directory.path + "/input"), as_text(first_half));
    EXPECT_EQ(read_file(directory.path + "/tolpurk_input.txt"), declaration_of(first_half));
}

TEST(FaultInjection, NameSwappedForAFifoAfterTheCheckIsRefusedWithoutWaiting)
{
    // The check says "regular file"; the open then meets a FIFO with no writer, and must
    // neither wait for one nor take it as the input.
    temp_directory directory;
    ASSERT_EQ(::mkfifo((directory.path + "/input").c_str(), 0600), 0);
    const program_result result = run_with_fault(
        directory.path, {{"PLOMTRIX_FAULT_CALL", "stat"}, {"PLOMTRIX_FAULT_AT", "1"}, {"PLOMTRIX_FAULT_MODE", "regular"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <input> fichier introuvable !"));
    EXPECT_EQ(list_directory(directory.path), std::vector<std::string>{"input"});
}

// Every write slowed down to 20 ms: a run of 40 chunks lasts about a second.
constexpr const char* slow_disk = "20";

TEST(FaultInjection, RunStoppedPartWayLeavesTheEarlierOutputAndNothingElse)
{
    const byte_vector input = random_bytes(40 * chunk_bytes, 6);
    const struct {
        const char* what;
        int signal_number;
        bool named_temporary;
    } cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGKILL", SIGKILL, false},
        // Where the file system has no unnamed files, the temporary file has a name from
        // the start, and the signal handler removes it.
        {"SIGINT, named temporary file", SIGINT, true},
        {"SIGTERM, named temporary file", SIGTERM, true},
        {"SIGHUP, named temporary file", SIGHUP, true},
    };
    for (const auto& c : cases) {
        temp_directory directory;
        write_file(directory.path + "/input", input);
        write_file(directory.path + "/tolpurk_input.txt", "an earlier output");
        fault_plan plan = {{"PLOMTRIX_WRITE_DELAY_MS", slow_disk}};
        if (c.named_temporary) {
            // The second open is the unnamed file's: refused as by a file system without them.
            plan["PLOMTRIX_FAULT_CALL"] = "open";
            plan["PLOMTRIX_FAULT_AT"] = "2";
            plan["PLOMTRIX_FAULT_ERRNO"] = std::to_string(EOPNOTSUPP);
        }
        started_program started = start_with_fault(directory.path, plan);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.named_temporary) {
            EXPECT_EQ(list_directory(directory.path).size(), 3u) << c.what << ": no temporary file seen";
        }
        ::kill(started.pid, c.signal_number);
        const program_result result = finish_program(started);

        EXPECT_EQ(result.status, 128 + c.signal_number) << c.what;
        EXPECT_EQ(result.out + result.err, "") << c.what;
        EXPECT_EQ(list_directory(directory.path), (std::vector<std::string>{"input", "tolpurk_input.txt"}))
            << c.what;
        EXPECT_EQ(read_file(directory.path + "/tolpurk_input.txt"), "an earlier output") << c.what;
    }
}

TEST(FaultInjection, TwoRunsAtOnceOnASlowDiskBothConvertExactly)
{
    temp_directory directory;
    const byte_vector input = random_bytes(10 * chunk_bytes + 7, 7);
    write_file(directory.path + "/input", input);
    write_file(directory.path + "/tolpurk_input.txt", "an earlier output");
    const fault_plan plan = {{"PLOMTRIX_WRITE_DELAY_MS", slow_disk}};
    started_program first = start_with_fault(directory.path, plan);
    started_program second = start_with_fault(directory.path, plan);
    const program_result first_result = finish_program(first);
    const program_result second_result = finish_program(second);
    EXPECT_EQ(first_result.status, 0);
    EXPECT_EQ(second_result.status, 0);
    EXPECT_EQ(first_result.out + first_result.err + second_result.out + second_result.err, "");
    EXPECT_EQ(list_directory(directory.path), (std::vector<std::string>{"input", "tolpurk_input.txt"}));
    EXPECT_TRUE(read_file(directory.path + "/tolpurk_input.txt") == declaration_of(input));
}

}  // namespace
