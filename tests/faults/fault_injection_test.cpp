// Every failing, interrupted or short system call, one at a time, at every point of a run,
// with the temporary file unnamed and named; runs stopped part-way by every signal that ends
// a program; limits on file size; names swapped between a check and an open; two runs at
// once on a slow disk. After each, the output name holds the earlier output unchanged or the
// whole new declaration, and nothing else is left.
#include "declaration_format.h"
#include "literal_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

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

// What a file system without unnamed files does: the temporary file has a name from the start.
const fault_plan no_unnamed_files = {{"PLOMTRIX_NO_UNNAMED_FILES", "1"}};

fault_plan joined(fault_plan plan, const fault_plan& more)
{
    plan.insert(more.begin(), more.end());
    return plan;
}

// A program dynamically linked, to run with the shim, and its arguments.
struct shimmed_program {
    const char* path;
    std::vector<std::string> arguments;
};
const shimmed_program converter = {PLOMTRIX_DYNAMIC_PROGRAM, {"input"}};
const shimmed_program decoder = {PLOMTRIX_DYNAMIC_DECODER, {"input", "back"}};

started_program start_with_fault(const std::string& directory, const fault_plan& fault, run_options options = {},
                                 const shimmed_program& program = converter)
{
    options.program = program.path;
    options.seconds_allowed = 20;
    const scoped_environment environment(joined(fault, {{"LD_PRELOAD", PLOMTRIX_FAULT_SHIM}}));
    return start_program(directory, program.arguments, options);
}

program_result run_with_fault(const std::string& directory, const fault_plan& fault, const run_options& options = {},
                              const shimmed_program& program = converter)
{
    started_program started = start_with_fault(directory, fault, options, program);
    return finish_program(started);
}

const std::string earlier_output = "an earlier output";
const std::string write_failure = "file <tolpurk_input.txt> ecriture impossible !";
const std::string not_found = "file <input> fichier introuvable !";

// A directory with the input and, when asked, an earlier output with bits no file is created
// with (an execute bit): failing to copy them cannot go unseen.
struct run_directory {
    run_directory(const byte_vector& input, bool had_output)
    {
        write_file(directory.at("input"), input);
        if (had_output) {
            write_file(output(), earlier_output);
            ::chmod(output().c_str(), 0700);
        }
    }
    std::string output() const { return directory.at("tolpurk_input.txt"); }
    std::vector<std::string> files() const { return directory.files(); }
    temp_directory directory;
};

// For each kind of call, what each call of a run without faults was made on: i for the
// input, o for the output, - for no file.
std::map<std::string, std::string> calls_in_a_clean_run(const byte_vector& input, bool had_output, const fault_plan& plan,
                                                        const shimmed_program& program = converter)
{
    const run_directory run(input, had_output);
    // The report goes beside the run's directory, not into it.
    temp_directory report_directory;
    const std::string report = report_directory.path + "/calls";
    const program_result result =
        run_with_fault(run.directory.path, joined(plan, {{"PLOMTRIX_FAULT_REPORT", report}}), {}, program);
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
    {"stat", "fail", EACCES},  {"lstat", "fail", EIO},    {"open", "fail", EACCES},  {"open", "fail", EMFILE},   {"fstat", "fail", EIO},
    {"read", "fail", EIO},     {"read", "fail", EINTR},   {"read", "short", 0},       {"write", "fail", ENOSPC},
    {"write", "fail", EIO},    {"write", "fail", EFBIG},  {"write", "fail", EINTR},   {"write", "short", 0},
    {"close", "fail", EIO},    {"fchmod", "fail", EPERM}, {"fchown", "fail", EPERM},  {"linkat", "fail", EDQUOT},
    {"rename", "fail", EIO},   {"malloc", "fail", ENOMEM},
};

// What the contract says a fault must lead to, from the call and what it was made on.
outcome expected_outcome(const fault_kind& fault, char role)
{
    const std::string call = fault.call;
    const std::string mode = fault.mode;
    // Interrupted and short transfers are resumed; a failed close of the input or of the
    // folder worked in loses nothing, every byte having been read or put in place; an owner
    // that cannot be kept is no failure; an earlier output that cannot be held open through
    // the rename is replaced all the same.
    const bool written_to = role == 'O';
    if (mode == "short" || fault.error == EINTR || (call == "close" && role != 'o' && !written_to) ||
        call == "fchown" || role == 'h' || (call == "linkat" && role == '-'))
        return outcome::converts;
    // The earlier output's bits, given again once the output is written, are its already
    // when no write has cleared any.
    if (call == "fchmod" && written_to)
        return outcome::converts;
    // The program's allocations are needed (the names, the buffers: failing them is the
    // not-found line), but the C++ runtime's first one, its reserve for exceptions, may fail
    // without harm: the sweep cannot tell them apart, so it accepts either, and checks the
    // files all the same.
    if (call == "malloc")
        return outcome::converts_or_not_found;
    if (call == "write" || call == "close" || call == "linkat" || call == "rename" || written_to)
        return outcome::write_fails;
    return outcome::not_found;  // the input, or the creation of the output
}

// One sweep: a program, its input, the earlier output or none, the temporary file's way.
struct sweep {
    const shimmed_program& program;
    byte_vector input;  // written as "input"
    bool had_output;
    fault_plan path;
    std::string output;           // the output's name
    std::string converted;        // what a run that converts leaves there
    std::string write_failure;    // the line of a failed write
    std::function<bool(const std::string& call)> must_happen;  // kinds of call a clean run must make
    std::function<outcome(const fault_kind&, char role)> wanted;
};

// Runs the program once for every call of each kind in `faults` that a clean run makes, with
// that call disturbed: it ends as `wanted` says, leaves the input as it was, and leaves the
// output converted, or the earlier output, or nothing. Returns how many runs it made.
int run_every_fault(const sweep& s, const std::vector<fault_kind>& faults)
{
    const std::map<std::string, std::string> calls = calls_in_a_clean_run(s.input, s.had_output, s.path, s.program);
    int runs = 0;
    for (const fault_kind& fault : faults) {
        const std::string call = fault.call;
        const std::string& roles = calls.at(call);
        if (s.must_happen(call)) {
            EXPECT_FALSE(roles.empty()) << call;
        }
        for (std::size_t at = 1; at <= roles.size(); ++at) {
            const std::string where = call + " " + fault.mode + " errno " + std::to_string(fault.error) + " at call " +
                                      std::to_string(at) + " (on " + roles[at - 1] + ")" +
                                      (s.had_output ? ", earlier output present" : "") + ", " +
                                      std::to_string(s.input.size()) + " bytes" +
                                      (s.path.empty() ? "" : ", named temporary file");
            const run_directory run(s.input, s.had_output);
            const program_result result = run_with_fault(
                run.directory.path, joined(s.path, {{"PLOMTRIX_FAULT_CALL", fault.call},
                                                    {"PLOMTRIX_FAULT_AT", std::to_string(at)},
                                                    {"PLOMTRIX_FAULT_MODE", fault.mode},
                                                    {"PLOMTRIX_FAULT_ERRNO", std::to_string(fault.error)}}),
                {}, s.program);
            ++runs;

            EXPECT_EQ(result.err, "") << where;
            EXPECT_TRUE(read_file(run.directory.path + "/input") == as_text(s.input)) << where;
            outcome ended = result.status == 0 ? outcome::converts : outcome::not_found;
            if (result.out == console_line(s.write_failure))
                ended = outcome::write_fails;
            const outcome wanted = s.wanted(fault, roles[at - 1]);
            if (wanted == outcome::converts_or_not_found)
                EXPECT_TRUE(ended == outcome::converts || ended == outcome::not_found) << where;
            else
                EXPECT_EQ(static_cast<int>(ended), static_cast<int>(wanted)) << where;

            // Only the input and, unless the run failed without an earlier one, the output.
            std::vector<std::string> left = {"input"};
            if (result.status == 0 || s.had_output)
                left.push_back(s.output);
            std::sort(left.begin(), left.end());
            EXPECT_EQ(run.files(), left) << where;
            const std::string output = run.directory.path + "/" + s.output;
            if (result.status == 0) {
                EXPECT_EQ(result.out, "") << where;
                EXPECT_TRUE(read_file(output) == s.converted) << where;
                continue;
            }
            EXPECT_EQ(result.status, 1) << where;
            if (ended == outcome::not_found) {
                EXPECT_EQ(result.out, console_line(not_found)) << where;
            }
            if (s.had_output) {
                EXPECT_EQ(read_file(output), earlier_output) << where;
            }
        }
    }
    return runs;
}

TEST(FaultInjection, EveryFaultEndsAsTheContractSays)
{
    int runs = 0;
    // The temporary file unnamed, then named as on a file system without unnamed files; one
    // line of three bytes, and several chunks and a bit.
    for (const fault_plan& path : {fault_plan{}, no_unnamed_files}) {
        for (const byte_vector& input : {byte_vector{'A', 'B', 'C'}, random_bytes(3 * chunk_bytes + 7, 21)}) {
            for (const bool had_output : {false, true}) {
                // Owner and bits are copied only from an earlier output; only an unnamed file
                // is given a name by linking.
                const auto must_happen = [&](const std::string& call) {
                    return ((call != "fchmod" && call != "fchown") || had_output) && (call != "linkat" || path.empty());
                };
                runs += run_every_fault({converter, input, had_output, path, "tolpurk_input.txt", declaration_of(input),
                                         write_failure, must_happen, expected_outcome},
                                        std::vector<fault_kind>(std::begin(fault_kinds), std::end(fault_kinds)));
            }
        }
    }
    std::cout << "fault runs: " << runs << "\n";
}

TEST(FaultInjection, FileSizeLimitIsAFailedWrite)
{
    // A real limit, below the output's size: the kernel refuses the write past it (EFBIG)
    // instead of ending the program, since SIGXFSZ is ignored.
    const byte_vector input = random_bytes(100'000, 22);
    for (const fault_plan& path : {fault_plan{}, no_unnamed_files}) {
        for (const bool had_output : {false, true}) {
            const std::string where = std::string(had_output ? "an earlier output" : "no earlier output") +
                                      (path.empty() ? "" : ", named temporary file");
            const run_directory run(input, had_output);
            run_options limited;
            limited.file_size_limit = 100'000;
            const program_result result = run_with_fault(run.directory.path, path, limited);
            EXPECT_EQ(result.status, 1) << where;
            EXPECT_EQ(result.out, console_line(write_failure)) << where;
            EXPECT_EQ(result.err, "") << where;
            if (had_output) {
                EXPECT_EQ(run.files(), (std::vector<std::string>{"input", "tolpurk_input.txt"})) << where;
                EXPECT_EQ(read_file(run.output()), earlier_output) << where;
            } else {
                EXPECT_EQ(run.files(), std::vector<std::string>{"input"}) << where;
            }
        }
    }
}

TEST(FaultInjection, OwnerThatCannotBeKeptTakesNoSpecialBits)
{
    // Root, on a file system that refuses to give files away: the replacement is root's,
    // and the earlier owner's setuid and setgid bits, which root's writes would not clear,
    // are not carried over.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, who keeps owners where the file system lets it";
    const run_directory run(random_bytes(1000, 38), false);
    write_file(run.output(), earlier_output);
    ASSERT_EQ(::chown(run.output().c_str(), other_user, other_user), 0);
    ASSERT_EQ(::chmod(run.output().c_str(), 06755), 0);
    const program_result result = run_with_fault(
        run.directory.path, {{"PLOMTRIX_FAULT_CALL", "fchown"}, {"PLOMTRIX_FAULT_AT", "every"}, {"PLOMTRIX_FAULT_ERRNO", std::to_string(EPERM)}});
    EXPECT_EQ(result.status, 0) << result.out;
    struct stat after {};
    ASSERT_EQ(::stat(run.output().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0755u);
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
    EXPECT_EQ(result.out, console_line(not_found));
    EXPECT_EQ(list_directory(directory.path), std::vector<std::string>{"input"});
}

TEST(FaultInjection, OutputNameSwappedForTheInputIsNeverWritten)
{
    // The output name is a FIFO, written in place; between the check and the open it becomes
    // a hard link to the input. Opened, it shows a regular file: nothing is written to it.
    temp_directory directory;
    const byte_vector input = random_bytes(1000, 23);
    write_file(directory.path + "/input", input);
    ASSERT_EQ(::mkfifo((directory.path + "/tolpurk_input.txt").c_str(), 0600), 0);
    const program_result result =
        run_with_fault(directory.path, {{"PLOMTRIX_FAULT_CALL", "open"}, {"PLOMTRIX_FAULT_ROLE", "o"},
                                        {"PLOMTRIX_FAULT_AT", "1"}, {"PLOMTRIX_FAULT_MODE", "swap"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line(not_found));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(directory.path + "/input") == as_text(input));
    struct stat output {};
    ASSERT_EQ(::stat((directory.path + "/tolpurk_input.txt").c_str(), &output), 0);
    ASSERT_TRUE(S_ISREG(output.st_mode)) << "the name was not swapped";
    EXPECT_TRUE(read_file(directory.path + "/tolpurk_input.txt") == as_text(input));
}

// Every write slowed down to 20 ms: a run of 40 chunks lasts about a second.
constexpr const char* slow_disk = "20";

// Waits until the started program has written its first chunk, and so made its temporary
// file; false if it has not within ten seconds.
bool wait_until_writing(const started_program& started)
{
    const std::string io = "/proc/" + std::to_string(started.pid) + "/io";
    for (int poll = 0; poll < 1000; ++poll) {
        std::ifstream counts(io);
        std::string field;
        long long bytes = 0;
        while (counts >> field >> bytes)
            if (field == "wchar:" && bytes > 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(FaultInjection, RunStoppedPartWayLeavesTheEarlierOutputAndNothingElse)
{
    const byte_vector input = random_bytes(40 * chunk_bytes, 6);
    // Every signal that ends a program and can be caught, those a fault raises in the
    // program itself too, with the temporary file named, as on a file system without unnamed
    // files: the handler removes it; and SIGKILL, which nothing catches, with the unnamed
    // file, which vanishes with the program. The program ends by the signal, as its parent
    // sees it: a shell loop stops on Ctrl-C.
    struct stop {
        int signal_number;
        bool named_temporary;
    };
    std::vector<stop> stops;
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                    SIGXCPU, SIGIO, SIGPWR, SIGRTMIN + 1, SIGRTMAX, SIGABRT, SIGBUS, SIGFPE, SIGILL,
                                    SIGSEGV, SIGSYS, SIGTRAP})
        stops.push_back({signal_number, true});
    // Nothing catches these, the C library's own two, but the unnamed file vanishes too.
    for (const int uncaught : {SIGKILL, 32, 33})
        stops.push_back({uncaught, false});
    stops.push_back({SIGINT, false});
    for (const stop& s : stops) {
        const std::string what = std::string(strsignal(s.signal_number)) + (s.named_temporary ? ", named temporary file" : "");
        const run_directory run(input, true);
        fault_plan plan = {{"PLOMTRIX_WRITE_DELAY_MS", slow_disk}};
        if (s.named_temporary)
            plan = joined(plan, no_unnamed_files);
        started_program started = start_with_fault(run.directory.path, plan);
        EXPECT_TRUE(wait_until_writing(started)) << what;
        if (s.named_temporary) {
            EXPECT_EQ(run.files().size(), 3u) << what << ": no temporary file seen";
        }
        ::kill(started.pid, s.signal_number);
        const program_result result = finish_program(started);

        EXPECT_EQ(result.signal, s.signal_number) << what;
        EXPECT_EQ(result.out + result.err, "") << what;
        EXPECT_EQ(run.files(), (std::vector<std::string>{"input", "tolpurk_input.txt"})) << what;
        EXPECT_EQ(read_file(run.output()), earlier_output) << what;
    }
}

TEST(FaultInjection, TemporaryNamesTakenBeforehandAreLeftAlone)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare, to run the program as process 1 of a namespace of its own";
    // Names a run of process number 1 might take, made beforehand: left by earlier runs
    // killed with kill -9, or by someone who wants the run to fail once its work is done. The
    // run takes another name, and leaves those files as they are.
    const byte_vector input = random_bytes(1000, 42);
    // /proc stays the one of the namespace around: /proc/self is still the program.
    const shimmed_program as_process_one = {"/usr/bin/unshare", {"--pid", "--fork", PLOMTRIX_DYNAMIC_PROGRAM, "input"}};
    for (const fault_plan& path : {fault_plan{}, no_unnamed_files}) {
        const std::string where = path.empty() ? "unnamed temporary file" : "named temporary file";
        const run_directory run(input, true);
        std::vector<std::string> taken;
        for (int number = 0; number < 1000; ++number) {
            taken.push_back(".tolpurk-1-" + std::to_string(number));
            write_file(run.directory.path + "/" + taken.back(), "taken beforehand");
        }
        const program_result result = run_with_fault(run.directory.path, path, {}, as_process_one);
        EXPECT_EQ(result.status, 0) << where << ": " << result.out << result.err;
        std::vector<std::string> left = taken;
        left.insert(left.end(), {"input", "tolpurk_input.txt"});
        std::sort(left.begin(), left.end());
        EXPECT_EQ(run.files(), left) << where;
        EXPECT_EQ(read_file(run.directory.path + "/.tolpurk-1-0"), "taken beforehand") << where;
        EXPECT_TRUE(read_file(run.output()) == declaration_of(input)) << where;
    }
}

TEST(FaultInjection, WithoutProcTheTemporaryFileStillHasNoName)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare, to run the program where /proc is not mounted";
    // Some containers and chroots have no /proc. The temporary file has no name all the same,
    // so kill -9 leaves nothing; and a run that is not stopped converts. In a chroot, whose
    // root is no mount, only /proc is made private, so that its removal stays in here.
    const byte_vector input = random_bytes(40 * chunk_bytes, 43);
    const shimmed_program without_proc = {
        "/usr/bin/unshare",
        {"--mount", "--propagation", "unchanged", "/bin/sh", "-c",
         "(mount --make-rprivate / || mount --make-private /proc) 2>/dev/null && umount -l /proc && exec \"$0\" input",
         PLOMTRIX_DYNAMIC_PROGRAM}};
    for (const bool killed : {true, false}) {
        const run_directory run(input, true);
        started_program started =
            start_with_fault(run.directory.path, killed ? fault_plan{{"PLOMTRIX_WRITE_DELAY_MS", slow_disk}} : fault_plan{},
                             {}, without_proc);
        if (killed) {
            EXPECT_TRUE(wait_until_writing(started));
            ::kill(started.pid, SIGKILL);
        }
        const program_result result = finish_program(started);
        EXPECT_EQ(result.signal, killed ? SIGKILL : 0);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(run.files(), (std::vector<std::string>{"input", "tolpurk_input.txt"}));
        EXPECT_TRUE(read_file(run.output()) == (killed ? earlier_output : declaration_of(input)));
    }
}

TEST(FaultInjection, SignalIgnoredWhenTheRunStartsStaysIgnored)
{
    // As under nohup: the signal neither ends the run nor leaves anything behind.
    const byte_vector input = random_bytes(10 * chunk_bytes, 24);
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        const run_directory run(input, true);
        run_options ignoring;
        ignoring.ignored_signal = signal_number;
        started_program started =
            start_with_fault(run.directory.path, joined({{"PLOMTRIX_WRITE_DELAY_MS", slow_disk}}, no_unnamed_files), ignoring);
        EXPECT_TRUE(wait_until_writing(started)) << strsignal(signal_number);
        ::kill(started.pid, signal_number);
        const program_result result = finish_program(started);
        EXPECT_EQ(result.status, 0) << strsignal(signal_number);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(run.files(), (std::vector<std::string>{"input", "tolpurk_input.txt"}));
        EXPECT_TRUE(read_file(run.output()) == declaration_of(input)) << strsignal(signal_number);
    }
}

TEST(FaultInjection, SignalWhileATemporaryNameIsGivenLeavesNothing)
{
    // A signal that comes the moment a temporary file gets its name: creating the named file,
    // naming the unnamed one, putting it in place. The name is handed to the handler before
    // any signal can act, or the steps that put the output in place finish first; either way
    // nothing is left but the earlier output or the whole new one. Signals 32 and 33, which
    // the C library keeps for itself and no handler can take, are held back all the same
    // while the output is put in place.
    const byte_vector input = random_bytes(1000, 25);
    const int library_signals[] = {32, 33};
    const struct {
        const char* what;
        fault_plan plan;
        bool placed;
        bool library_signals_too;
    } cases[] = {
        {"creating the named temporary file",
         joined(no_unnamed_files, {{"PLOMTRIX_FAULT_CALL", "open"}, {"PLOMTRIX_FAULT_ROLE", "o"}, {"PLOMTRIX_FAULT_AT", "1"}}),
         false, false},
        {"naming the unnamed file",
         {{"PLOMTRIX_FAULT_CALL", "linkat"}, {"PLOMTRIX_FAULT_ROLE", "o"}, {"PLOMTRIX_FAULT_AT", "1"}}, true, true},
        {"putting the named file in place",
         joined(no_unnamed_files, {{"PLOMTRIX_FAULT_CALL", "rename"}, {"PLOMTRIX_FAULT_AT", "1"}}), true, true},
    };
    for (const auto& c : cases) {
        std::vector<int> signals = {SIGTERM};
        if (c.library_signals_too)
            signals.insert(signals.end(), std::begin(library_signals), std::end(library_signals));
        for (const int signal_number : signals) {
            const std::string where = std::string(c.what) + ", signal " + std::to_string(signal_number);
            const run_directory run(input, true);
            const program_result result = run_with_fault(
                run.directory.path,
                joined(c.plan, {{"PLOMTRIX_FAULT_MODE", "signal"}, {"PLOMTRIX_FAULT_ERRNO", std::to_string(signal_number)}}));
            EXPECT_EQ(result.signal, signal_number) << where;
            EXPECT_EQ(run.files(), (std::vector<std::string>{"input", "tolpurk_input.txt"})) << where;
            EXPECT_TRUE(read_file(run.output()) == (c.placed ? declaration_of(input) : earlier_output)) << where;
        }
    }
}

// The decoder's faults: the call, and whether the decode converts anyway, fails on its
// input (the not-found line) or fails on its output (the write-failure line).
const struct decoder_fault {
    fault_kind kind;
    outcome input_outcome;
    outcome output_outcome;
} decoder_faults[] = {
    {{"stat", "fail", EACCES}, outcome::not_found, outcome::not_found},
    // Whether the output's name is taken cannot be known.
    {{"lstat", "fail", EIO}, outcome::write_fails, outcome::write_fails},
    {{"open", "fail", EACCES}, outcome::not_found, outcome::write_fails},
    {{"open", "fail", EMFILE}, outcome::not_found, outcome::write_fails},
    {{"fstat", "fail", EIO}, outcome::not_found, outcome::write_fails},
    {{"read", "fail", EIO}, outcome::not_found, outcome::not_found},
    {{"read", "fail", EINTR}, outcome::converts, outcome::converts},
    {{"read", "short", 0}, outcome::converts, outcome::converts},
    {{"write", "fail", ENOSPC}, outcome::write_fails, outcome::write_fails},
    {{"write", "fail", EFBIG}, outcome::write_fails, outcome::write_fails},
    {{"write", "fail", EINTR}, outcome::converts, outcome::converts},
    {{"write", "short", 0}, outcome::converts, outcome::converts},
    {{"close", "fail", EIO}, outcome::converts, outcome::write_fails},
    {{"linkat", "fail", EDQUOT}, outcome::write_fails, outcome::write_fails},
    {{"renameat2", "fail", EIO}, outcome::write_fails, outcome::write_fails},
    // Where renaming cannot refuse to replace, linking does the same.
    {{"renameat2", "fail", EINVAL}, outcome::converts, outcome::converts},
    // As for the converter: the runtime's first allocation may fail without harm.
    {{"malloc", "fail", ENOMEM}, outcome::converts_or_not_found, outcome::converts_or_not_found},
};

TEST(FaultInjection, EveryFaultOfADecodeEndsWithItsLineAndNoOutput)
{
    const byte_vector bytes = random_bytes(3 * chunk_bytes + 7, 32);
    const std::string declaration = declaration_of(bytes);
    std::vector<fault_kind> faults;
    for (const decoder_fault& fault : decoder_faults)
        faults.push_back(fault.kind);
    // Closing the folder worked in, once the output is in place, loses nothing; nor does
    // asking whether an unnamed file can be named, a call on no file.
    const auto wanted = [](const fault_kind& kind, char role) {
        const std::string call = kind.call;
        for (const decoder_fault& fault : decoder_faults)
            if (fault.kind.call == call && std::string(fault.kind.mode) == kind.mode && fault.kind.error == kind.error)
                return role == 'i' ? fault.input_outcome
                       : (role == '-' && call == "linkat") || (role == 'd' && call == "close") ? outcome::converts
                                                                                                : fault.output_outcome;
        return outcome::not_found;
    };
    int runs = 0;
    for (const fault_plan& path : {fault_plan{}, no_unnamed_files}) {
        const auto must_happen = [&](const std::string& call) {
            return call == (path.empty() ? "linkat" : "renameat2");
        };
        runs += run_every_fault({decoder, byte_vector(declaration.begin(), declaration.end()), false, path, "back",
                                 as_text(bytes), "file <back> ecriture impossible !", must_happen, wanted},
                                faults);
    }
    std::cout << "decoder fault runs: " << runs << "\n";
}

TEST(FaultInjection, DecoderNeverReplacesANameTakenDuringTheRun)
{
    // Another program takes the output's name while the decoder writes: a file, a link to a
    // file of its own, a link that leads nowhere, a directory. The decoder leaves it as it is.
    const std::string text = declaration_of(random_bytes(1000, 33));
    for (const fault_plan& path : {fault_plan{}, no_unnamed_files}) {
        const auto check_row = [&](const std::string kind) {
            const std::string where = kind + (path.empty() ? "" : ", named temporary file");
            temp_directory directory;
            write_file(directory.path + "/input", text);
            write_file(directory.path + "/victim", "the victim's own bytes");
            const program_result result = run_with_fault(
                directory.path,
                joined(path, {{"PLOMTRIX_OCCUPY_NAME", "back"},
                              {"PLOMTRIX_OCCUPY_KIND", kind == "dangling link" ? "link" : kind},
                              {"PLOMTRIX_OCCUPY_TARGET", kind == "dangling link" ? "nowhere" : "victim"}}),
                {}, decoder);
            EXPECT_EQ(result.status, 1) << where;
            EXPECT_EQ(result.out, console_line("file <back> existe deja !")) << where;
            EXPECT_EQ(result.err, "") << where;
            EXPECT_EQ(list_directory(directory.path), (std::vector<std::string>{"back", "input", "victim"})) << where;
            EXPECT_EQ(read_file(directory.path + "/victim"), "the victim's own bytes") << where;
            struct stat back {};
            ASSERT_EQ(::lstat((directory.path + "/back").c_str(), &back), 0) << where;
            if (kind == "file") {
                EXPECT_EQ(read_file(directory.path + "/back"), "taken") << where;
            } else if (kind == "directory") {
                EXPECT_TRUE(S_ISDIR(back.st_mode)) << where;
            } else {
                EXPECT_TRUE(S_ISLNK(back.st_mode)) << where;
            }
        };
        for (const std::string kind : {"file", "link", "dangling link", "directory"})
            check_row(kind);
    }
}

// Whether the file system at `point` renames a file only where the name is free
// (RENAME_NOREPLACE), tried on files of its own.
bool renames_without_replacing(const std::string& point)
{
    write_file(point + "/probe", "");
    const bool renamed =
        ::renameat2(AT_FDCWD, (point + "/probe").c_str(), AT_FDCWD, (point + "/probed").c_str(), RENAME_NOREPLACE) == 0;
    ::unlink((point + "/probe").c_str());
    ::unlink((point + "/probed").c_str());
    return renamed;
}

TEST(FaultInjection, DecoderNeverReplacesANameTakenOnAUsbStick)
{
    if (const std::string missing = usb_sticks_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    // FAT and exFAT through FUSE, where the name is made only at the end, where it is free:
    // a file or a directory that takes it while the decoder writes, or just before it is
    // made, once renaming and linking have both failed, stays as it is; and so does a file
    // that another program puts there, removing the decoder's, while the bytes are copied.
    const std::string text = declaration_of(random_bytes(1000, 36));
    for (const std::string kind : {"file", "directory"}) {
        for (const std::string when : {"meanwhile", "at the end", "during the copy"}) {
            if (when == "during the copy" && kind != "file")
                continue;
            on_each_usb_stick([&](const std::string& point, const std::string& driver) {
                // A driver with a rename that refuses to replace (exFAT's on Debian 13) makes
                // no name at the end: there is no end to take it at.
                if (when != "meanwhile" && renames_without_replacing(point))
                    return;
                const std::string where = driver + ", " + kind + " taken " + when;
                write_file(point + "/input", text);
                fault_plan plan = {{"PLOMTRIX_OCCUPY_NAME", "back"}, {"PLOMTRIX_OCCUPY_KIND", kind}};
                if (when == "at the end")
                    plan["PLOMTRIX_OCCUPY_LATE"] = "1";
                if (when == "during the copy")
                    plan["PLOMTRIX_OCCUPY_SWAP"] = "1";
                const program_result result = run_with_fault(point, plan, {}, decoder);
                EXPECT_EQ(result.status, 1) << where;
                EXPECT_EQ(result.err, "") << where;
                if (when != "during the copy") {
                    EXPECT_EQ(result.out, console_line("file <back> existe deja !")) << where;
                    EXPECT_EQ(list_directory(point), (std::vector<std::string>{"back", "input"})) << where;
                } else {
                    // The decoder's copy, removed while open, lives on under a name the FUSE
                    // library gives it (fusefat 0.1a then cannot write to it): the run fails
                    // either way, and leaves none of its own names.
                    EXPECT_TRUE(result.out == console_line("file <back> existe deja !") ||
                                result.out == console_line("file <back> ecriture impossible !"))
                        << where << ": " << result.out;
                    for (const std::string& name : list_directory(point))
                        EXPECT_NE(name.rfind(".tolpurk-", 0), 0u) << where << ": " << name;
                }
                struct stat back {};
                ASSERT_EQ(::stat((point + "/back").c_str(), &back), 0) << where;
                if (kind == "file") {
                    EXPECT_EQ(read_file(point + "/back"), "taken") << where;
                } else {
                    EXPECT_TRUE(S_ISDIR(back.st_mode)) << where;
                }
            });
        }
    }
}

TEST(FaultInjection, DecoderWritesWhereNoRenameReplaces)
{
    // Names as fusefat 0.3 (Debian 13) has them, on any machine: no hard link, no rename
    // that refuses to replace, and a rename over any name fails. The name is made only where
    // it is free, and the bytes copied into it; another program's file is never replaced nor
    // removed, whether it takes the name just before, or removes the decoder's copy and puts
    // its own there while the copy is made, even when the copy then fails.
    const byte_vector bytes = random_bytes(1000, 37);
    const std::string text = declaration_of(bytes);
    const fault_plan as_fusefat = joined(no_unnamed_files, {{"PLOMTRIX_RENAMES_AS_FUSEFAT", "1"}});
    const fault_plan taken_by_a_file = {{"PLOMTRIX_OCCUPY_NAME", "back"}, {"PLOMTRIX_OCCUPY_KIND", "file"}};
    const fault_plan swapped = joined(taken_by_a_file, {{"PLOMTRIX_OCCUPY_SWAP", "1"}});
    const fault_plan swapped_then_failing = joined(taken_by_a_file, {{"PLOMTRIX_OCCUPY_SWAP", "fail"}});
    const struct {
        const char* what;
        fault_plan plan;
        const char* line;  // "": none, the bytes at the name
    } cases[] = {
        {"a free name", as_fusefat, ""},
        {"the name taken just before it is made", joined(joined(as_fusefat, taken_by_a_file), {{"PLOMTRIX_OCCUPY_LATE", "1"}}),
         "file <back> existe deja !"},
        {"the copy swapped for another file", joined(as_fusefat, swapped), "file <back> existe deja !"},
        {"the copy swapped, then failing", joined(as_fusefat, swapped_then_failing), "file <back> ecriture impossible !"},
    };
    for (const auto& c : cases) {
        temp_directory directory;
        write_file(directory.path + "/input", text);
        const program_result result = run_with_fault(directory.path, c.plan, {}, decoder);
        const bool decoded = std::string(c.line).empty();
        EXPECT_EQ(result.status, decoded ? 0 : 1) << c.what;
        EXPECT_EQ(result.out, decoded ? "" : console_line(c.line)) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(list_directory(directory.path), (std::vector<std::string>{"back", "input"})) << c.what;
        EXPECT_EQ(read_file(directory.path + "/back"), decoded ? std::string(bytes.begin(), bytes.end()) : "taken")
            << c.what;
    }
}

TEST(FaultInjection, DecoderNeverRemovesANameItsFailedCopyMayNoLongerHold)
{
    // Names as fusefat 0.3 has them; the copy into the new name fails, the disk full, and
    // another program would put its own file at the name just as the decoder removed its copy
    // from there. The decoder removes nothing at that name: its copy, emptied, stays, and so
    // would the other program's file.
    temp_directory directory;
    write_file(directory.path + "/input", declaration_of(random_bytes(1000, 39)));
    const program_result result = run_with_fault(
        directory.path,
        joined(no_unnamed_files, {{"PLOMTRIX_RENAMES_AS_FUSEFAT", "1"}, {"PLOMTRIX_OCCUPY_NAME", "back"},
                                  {"PLOMTRIX_OCCUPY_KIND", "file"}, {"PLOMTRIX_OCCUPY_SWAP", "full"}}),
        {}, decoder);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <back> ecriture impossible !"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(list_directory(directory.path), (std::vector<std::string>{"back", "input"}));
    EXPECT_EQ(read_file(directory.path + "/back"), "");
}

TEST(FaultInjection, AccessListThatCannotBeKeptGrantsNoOneMore)
{
    // An earlier output 0660 whose access list gives user 65532 read and write and its owning
    // group nothing (the group bits show the list's mask). Kept, the replacement has the same
    // list; where it cannot be given, the replacement's group gets nothing either.
    const unsigned char list[] = {2, 0, 0, 0, 1, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 6, 0, 0xFC, 0xFF, 0, 0,
                                  4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::string given(reinterpret_cast<const char*>(list), sizeof list);
    const struct {
        const char* what;
        fault_plan plan;
        std::string list;  // "" for none
        unsigned mode;
    } cases[] = {
        {"the list kept", {}, given, 0660},
        {"no list can be given", {{"PLOMTRIX_FAULT_CALL", "setxattr"}, {"PLOMTRIX_FAULT_AT", "every"},
                                  {"PLOMTRIX_FAULT_ERRNO", std::to_string(EOPNOTSUPP)}}, "", 0600},
    };
    const auto check_row = [&](const auto& c) {
        const run_directory run(random_bytes(1000, 40), false);
        write_file(run.output(), earlier_output);
        ASSERT_EQ(::chmod(run.output().c_str(), 0660), 0);
        if (::setxattr(run.output().c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
        const program_result result = run_with_fault(run.directory.path, c.plan);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
        EXPECT_EQ(read_file(run.output()), declaration_of(random_bytes(1000, 40))) << c.what;
        std::string after(1024, '\0');
        const ssize_t size = ::getxattr(run.output().c_str(), "system.posix_acl_access", after.data(), after.size());
        after.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        EXPECT_EQ(after, c.list) << c.what;
        struct stat status {};
        ASSERT_EQ(::stat(run.output().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode) << c.what;
    };
    for (const auto& c : cases)
        check_row(c);
}

// What a run's speed paths did, as the shim saw them.
struct speed_paths {
    std::size_t largest_input_read = 0;
    long write_outs = 0;
    long long smallest_write_out = 0;  // but the last
    long long largest_write_out = 0;
    long long last_write_out = 0;
    unsigned write_out_flags = 0;
};

TEST(FaultInjection, SpeedPathsAsCounts)
{
    // Larger chunks only for a large input written to a disk; the output asked out to disk
    // only when it replaces an earlier one there, in steps of 8 MiB, never waiting.
    struct statfs disk {};
    if (::statfs("/var/tmp", &disk) != 0 || disk.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "needs /var/tmp on a disk";
    struct statfs memory {};
    if (::statfs("/dev/shm", &memory) != 0 || memory.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "needs /dev/shm in memory (tmpfs)";
    constexpr std::uint64_t large = std::uint64_t{64} << 20;
    constexpr long long step = 8ll << 20;
    const struct {
        const char* what;
        const char* base;
        std::uint64_t size;
        bool earlier_output;
        std::size_t read;
        bool writes_out;
    } cases[] = {
        {"a large input over an earlier output on a disk", "/var/tmp", large, true, large_chunk_bytes, true},
        {"a large input, a new output on a disk", "/var/tmp", large, false, large_chunk_bytes, false},
        {"an input just short of large, over an earlier output on a disk", "/var/tmp", large - 1, true, chunk_bytes, true},
        {"a large input over an earlier output in memory", "/dev/shm", large, true, chunk_bytes, false},
    };
    const auto check_row = [&](const auto& c) {
        const temp_directory directory(c.base);
        const std::string input = directory.path + "/input";
        write_file(input, "");
        ASSERT_EQ(::truncate(input.c_str(), static_cast<off_t>(c.size)), 0);
        if (c.earlier_output)
            write_file(directory.path + "/tolpurk_input.txt", earlier_output);
        const temp_directory report_directory;
        const std::string report = report_directory.path + "/speed";
        const program_result result = run_with_fault(directory.path, {{"PLOMTRIX_SPEED_REPORT", report}});
        ASSERT_EQ(result.status, 0) << c.what << ": " << result.out;
        std::istringstream figures(read_file(report));
        std::string name;
        speed_paths seen;
        figures >> name >> seen.largest_input_read >> name >> seen.write_outs >> seen.smallest_write_out >>
            seen.largest_write_out >> seen.last_write_out >> seen.write_out_flags;
        EXPECT_EQ(seen.largest_input_read, c.read) << c.what;
        if (!c.writes_out) {
            EXPECT_EQ(seen.write_outs, 0) << c.what;
            return;
        }
        // Each step asks for what has been written since the last, 8 MiB and at most a
        // chunk's text more; the rest at the end.
        const long long text = static_cast<long long>(declaration_length(c.size));
        const long long most_per_step = step + static_cast<long long>(most_text_for(large_chunk_bytes));
        EXPECT_GE(seen.write_outs, text / most_per_step + 1) << c.what;
        EXPECT_LE(seen.write_outs, text / step + 1) << c.what;
        EXPECT_GE(seen.smallest_write_out, step) << c.what;
        EXPECT_LT(seen.largest_write_out, most_per_step) << c.what;
        EXPECT_GT(seen.last_write_out, 0) << c.what;
        EXPECT_EQ(seen.write_out_flags, static_cast<unsigned>(SYNC_FILE_RANGE_WRITE)) << c.what;
    };
    for (const auto& c : cases)
        check_row(c);
}

TEST(FaultInjection, TwoRunsAtOnceOnASlowDiskBothConvertExactly)
{
    temp_directory directory;
    const byte_vector input = random_bytes(10 * chunk_bytes + 7, 7);
    write_file(directory.path + "/input", input);
    write_file(directory.path + "/tolpurk_input.txt", earlier_output);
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
