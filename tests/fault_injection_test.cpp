// Every failing, interrupted or short system call, one at a time, at every point of a run:
// the program either writes the exact declaration with status 0, or fails cleanly.
#include "declaration_decoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Sets the variables for the runs made while it lives.
struct scoped_environment {
    explicit scoped_environment(const std::map<std::string, std::string>& variables)
        : names()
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

program_result run_with_fault(const std::string& directory, const std::map<std::string, std::string>& fault)
{
    std::map<std::string, std::string> variables = fault;
    variables["LD_PRELOAD"] = PLOMTRIX_FAULT_SHIM;
    const scoped_environment environment(variables);
    return run_program(directory, {"input"}, 30, PLOMTRIX_DYNAMIC_PROGRAM);
}

// How many calls of each kind a run without faults makes.
std::map<std::string, long> calls_in_a_clean_run(const byte_vector& input)
{
    temp_directory directory;
    write_file(directory.path + "/input", input);
    // The report goes beside the run's directory, not into it.
    temp_directory report_directory;
    const std::string report = report_directory.path + "/calls";
    const program_result result = run_with_fault(directory.path, {{"PLOMTRIX_FAULT_REPORT", report}});
    EXPECT_EQ(result.status, 0);
    std::map<std::string, long> calls;
    std::istringstream lines(read_file(report));
    std::string kind;
    long count = 0;
    while (lines >> kind >> count)
        calls[kind] = count;
    return calls;
}

struct fault_kind {
    const char* call;
    const char* mode;
    int error;
    bool must_convert;  // interrupted and short calls are retried, never failures
};

const fault_kind fault_kinds[] = {
    {"open", "fail", EACCES, false},   {"open", "fail", EMFILE, false},
    {"fstat", "fail", EIO, false},     {"read", "fail", EIO, false},
    {"read", "fail", EINTR, true},     {"read", "short", 0, true},
    {"write", "fail", ENOSPC, false},  {"write", "fail", EIO, false},
    {"write", "fail", EINTR, true},    {"write", "short", 0, true},
    {"close", "fail", EIO, false},     {"malloc", "fail", ENOMEM, false},
};

TEST(FaultInjection, EveryFaultConvertsExactlyOrFailsCleanly)
{
    const std::string earlier_output = "an earlier output";
    int runs = 0;
    // One line of three bytes; enough bytes for several output blocks; and an input large
    // enough for its own kind of buffer, swept for memory faults only.
    const struct {
        byte_vector input;
        std::string only_call;
    } inputs[] = {{{'A', 'B', 'C'}, ""}, {random_bytes(200'000, 21), ""}, {random_bytes(3 << 20, 22), "malloc"}};
    for (const auto& [input, only_call] : inputs) {
        const std::map<std::string, long> calls = calls_in_a_clean_run(input);
        const std::string expected = [&] {
            temp_directory directory;
            write_file(directory.path + "/input", input);
            run_program(directory.path, {"input"}, 30, PLOMTRIX_DYNAMIC_PROGRAM);
            return read_file(directory.path + "/tolpurk_input.txt");
        }();
        ASSERT_EQ(decode_declaration(expected).bytes, input);

        for (const fault_kind& fault : fault_kinds) {
            if (!only_call.empty() && only_call != fault.call)
                continue;
            const long points = calls.at(fault.call);
            ASSERT_GT(points, 0) << fault.call;
            for (long at = 1; at <= points; ++at) {
                for (const bool had_output : {false, true}) {
                    const std::string where = std::string(fault.call) + " " + fault.mode + " errno " +
                                              std::to_string(fault.error) + " at call " + std::to_string(at) +
                                              (had_output ? ", earlier output present" : "") + ", " +
                                              std::to_string(input.size()) + " bytes";
                    temp_directory directory;
                    const std::string output_path = directory.path + "/tolpurk_input.txt";
                    write_file(directory.path + "/input", input);
                    if (had_output)
                        write_file(output_path, earlier_output);
                    const program_result result = run_with_fault(
                        directory.path, {{"PLOMTRIX_FAULT_CALL", fault.call},
                                         {"PLOMTRIX_FAULT_AT", std::to_string(at)},
                                         {"PLOMTRIX_FAULT_MODE", fault.mode},
                                         {"PLOMTRIX_FAULT_ERRNO", std::to_string(fault.error)}});
                    ++runs;

                    EXPECT_EQ(result.err, "") << where;
                    EXPECT_TRUE(read_file(directory.path + "/input") == as_text(input)) << where;
                    if (fault.must_convert) {
                        EXPECT_EQ(result.status, 0) << where;
                    }
                    if (result.status == 0) {
                        EXPECT_EQ(result.out, "") << where;
                        EXPECT_TRUE(read_file(output_path) == expected) << where;
                    } else if (result.out == console_line("file <input> fichier introuvable !")) {
                        EXPECT_EQ(result.status, 1) << where;
                        if (had_output)
                            EXPECT_EQ(read_file(output_path), earlier_output) << where;
                        else
                            EXPECT_FALSE(file_exists(output_path)) << where;
                    } else {
                        EXPECT_EQ(result.status, 1) << where;
                        EXPECT_EQ(result.out, console_line("file <tolpurk_input.txt> ecriture impossible !")) << where;
                        EXPECT_FALSE(file_exists(output_path)) << where;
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
    const decoded_declaration decoded = decode_declaration(read_file(directory.path + "/tolpurk_input.txt"));
    EXPECT_EQ(decoded.error, "");
    EXPECT_TRUE(decoded.bytes == first_half);
}

}  // namespace
