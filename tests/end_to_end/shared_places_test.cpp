// What other people and programs around a run can do: plant links in a folder they share,
// own the earlier output there, read the output or the console and leave, give names as
// long as the system takes. Both programs, run for real in fresh directories.
#include "declaration_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A user who is neither the one running nor the folder's owner.
constexpr unsigned third_user = other_user - 1;

std::string not_found_line(const std::string& input_name)
{
    return console_line("file <" + input_name + "> fichier introuvable !");
}

// A folder that anyone may write, with the sticky bit, like /tmp, owned by `owner`, in a
// place every user may enter.
struct shared_folder {
    explicit shared_folder(unsigned owner, unsigned mode = 01777, unsigned group = 0)
    {
        if (::chmod(place.path.c_str(), 0755) != 0 || ::mkdir(path.c_str(), 0700) != 0 ||
            ::chmod(path.c_str(), mode) != 0 || ::chown(path.c_str(), owner, group == 0 ? owner : group) != 0)
            throw std::runtime_error("cannot make a shared folder");
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    temp_directory place;
    const std::string path = place.path + "/shared";
};

// A run by `user` (0: root) of `program`, a copy that anyone may run.
run_options run_by(unsigned user, const std::string& program)
{
    run_options options;
    options.user = user;
    options.program = program;
    return options;
}

bool skip_without_root()
{
    return testing_windows_program() || ::geteuid() != 0;
}

TEST(SharedFolder, PlantedOutputLinkIsFollowedOnlyWhereTheSystemWouldFollowIt)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give links and folders to other users";
    // The output's name planted as a link to a file elsewhere. Followed only when the link
    // belongs to whoever runs the program or to the folder's owner, as the kernel's
    // protection of links in such folders has it, whatever it is set to; run as root, only
    // when it is root's.
    const struct {
        const char* what;
        unsigned runs_as;  // 0: root
        unsigned folder_owner;
        unsigned link_owner;
        bool followed;
    } cases[] = {
        {"root, another user's link", 0, 0, third_user, false},
        {"root, its own link", 0, 0, 0, true},
        {"root, the folder owner's link", 0, third_user, third_user, false},
        {"a user, another user's link", other_user, 0, third_user, false},
        {"a user, its own link", other_user, 0, other_user, true},
        {"a user, the folder owner's link", other_user, 0, 0, true},
    };
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    const auto check_row = [&](const auto& c) {
        const shared_folder shared(c.folder_owner);
        const run_options as_user = run_by(c.runs_as, program);
        const std::string elsewhere = shared.place.path + "/elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
        write_file(elsewhere + "/target.conf", "a file of the link's choosing");
        ASSERT_EQ(::chmod((elsewhere + "/target.conf").c_str(), 0666), 0);
        write_file(shared.at("x.bin"), "ABC");
        ASSERT_EQ(::chmod(shared.at("x.bin").c_str(), 0644), 0);
        ASSERT_EQ(::symlink("../elsewhere/target.conf", shared.at("tolpurk_x.bin.txt").c_str()), 0);
        ASSERT_EQ(::lchown(shared.at("tolpurk_x.bin.txt").c_str(), c.link_owner, c.link_owner), 0);

        const program_result result = run_program(shared.path, {"x.bin"}, as_user);
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"tolpurk_x.bin.txt", "x.bin"})) << c.what;
        EXPECT_EQ(list_directory(elsewhere), std::vector<std::string>{"target.conf"}) << c.what;
        struct stat link {};
        ASSERT_EQ(::lstat(shared.at("tolpurk_x.bin.txt").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << c.what;
        if (c.followed) {
            EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
            EXPECT_EQ(read_file(elsewhere + "/target.conf"), abc_declaration()) << c.what;
        } else {
            EXPECT_EQ(result.status, 1) << c.what;
            EXPECT_EQ(result.out, not_found_line("x.bin")) << c.what;
            EXPECT_EQ(read_file(elsewhere + "/target.conf"), "a file of the link's choosing") << c.what;
        }
    };
    for (const auto& c : cases)
        check_row(c);
}

TEST(SharedFolder, DecoderNeverWritesThroughAPlantedLink)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give links to other users";
    // Another user's link, file or FIFO at the decoder's output name: "existe deja", as for
    // any name that is taken, and nothing written anywhere.
    for (const std::string what : {"link", "file", "FIFO"}) {
        const shared_folder shared(0);
        write_file(shared.at("source.txt"), abc_declaration());
        write_file(shared.place.path + "/target.conf", "a file of the link's choosing");
        if (what == "link")
            ASSERT_EQ(::symlink("../target.conf", shared.at("back").c_str()), 0);
        else if (what == "file")
            write_file(shared.at("back"), "");
        else
            ASSERT_EQ(::mkfifo(shared.at("back").c_str(), 0666), 0);
        ASSERT_EQ(::lchown(shared.at("back").c_str(), third_user, third_user), 0);
        const program_result result = run_program(shared.path, {"source.txt", "back"}, 60, decoder_under_test());
        EXPECT_EQ(result.status, 1) << what;
        EXPECT_EQ(result.out, console_line("file <back> existe deja !")) << what;
        EXPECT_EQ(read_file(shared.place.path + "/target.conf"), "a file of the link's choosing") << what;
        EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"back", "source.txt"})) << what;
        if (what == "file") {
            EXPECT_EQ(read_file(shared.at("back")), "") << what;
        }
    }
}

TEST(SharedFolder, EarlierOutputThisUserMayNotReplaceIsRefusedBeforeAnyWork)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give files to other users";
    // In a sticky folder only the file's owner, the folder's owner and root may replace a
    // file, however writable the file is; in one that anyone may write, someone else's file is
    // not replaced at all, by root either, unless it is the folder owner's.
    const struct {
        const char* what;
        unsigned runs_as;
        unsigned folder_owner;
        bool replaced;
    } cases[] = {
        {"another user's output", other_user, 0, false},
        {"another user's output, in the runner's own folder", other_user, other_user, false},
        {"another user's output, by root", 0, other_user, false},
        {"the folder owner's output, replaced by root", 0, third_user, true},
        {"the runner's own output", third_user, 0, true},
    };
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    const auto check_row = [&](const auto& c) {
        const shared_folder shared(c.folder_owner);
        const run_options as_user = run_by(c.runs_as, program);
        write_file(shared.at("x.bin"), "ABC");
        ASSERT_EQ(::chmod(shared.at("x.bin").c_str(), 0644), 0);
        write_file(shared.at("tolpurk_x.bin.txt"), "an earlier output");
        ASSERT_EQ(::chmod(shared.at("tolpurk_x.bin.txt").c_str(), 0666), 0);
        ASSERT_EQ(::chown(shared.at("tolpurk_x.bin.txt").c_str(), third_user, third_user), 0);

        const program_result result = run_program(shared.path, {"x.bin"}, as_user);
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"tolpurk_x.bin.txt", "x.bin"})) << c.what;
        if (c.replaced) {
            EXPECT_EQ(result.status, 0) << c.what << ": " << result.out;
            EXPECT_EQ(read_file(shared.at("tolpurk_x.bin.txt")), abc_declaration()) << c.what;
        } else {
            EXPECT_EQ(result.status, 1) << c.what;
            EXPECT_EQ(result.out, not_found_line("x.bin")) << c.what;
            EXPECT_EQ(read_file(shared.at("tolpurk_x.bin.txt")), "an earlier output") << c.what;
        }
    };
    for (const auto& c : cases)
        check_row(c);
}

// Someone who is neither the one running, nor the folder's owner, nor third_user.
constexpr unsigned stranger = other_user - 2;

// What can be planted at the output's name: a file, a FIFO that someone reads, a device.
enum class planted { file, fifo, device };

const char* planted_name(planted what)
{
    return what == planted::file ? "a file" : what == planted::fifo ? "a FIFO" : "a device";
}

// Whether a run by `runs_as` uses `what`, owned by `owner`, at the output's name in a shared
// folder of `folder_owner`'s: only what belongs to the runner or to the folder's owner; a file
// is replaced, which in a sticky folder only its owner, the folder's owner and root may do.
bool uses_planted(planted what, unsigned runs_as, unsigned folder_owner, unsigned owner)
{
    const bool trusted = owner == runs_as || owner == folder_owner;
    if (what != planted::file)
        return trusted;
    return trusted && (owner == runs_as || runs_as == 0 || runs_as == folder_owner);
}

// The owners a planted thing is given: the runner's, the folder owner's, a stranger's.
std::vector<unsigned> owners_for(unsigned runs_as, unsigned folder_owner)
{
    std::vector<unsigned> owners = {runs_as, folder_owner, stranger};
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

// Runs the converter on "x.bin" in a shared folder where `what` stands at the output's name,
// for every runner, folder owner and owner of what is planted, and checks each run against
// `uses_planted`: used, the run converts into it; refused, the not-found line, before any work.
void check_planted(planted what)
{
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    for (const unsigned runs_as : {0u, other_user}) {
        for (const unsigned folder_owner : {0u, other_user, third_user}) {
            const auto check_row = [&](const unsigned owner) {
                const std::string where = std::string(planted_name(what)) + " of user " + std::to_string(owner) +
                                          ", run by " + std::to_string(runs_as) + ", folder of " +
                                          std::to_string(folder_owner);
                SCOPED_TRACE(where);
                const shared_folder shared(folder_owner);
                const run_options as_user = run_by(runs_as, program);
                write_file(shared.at("x.bin"), "ABC");
                ASSERT_EQ(::chmod(shared.at("x.bin").c_str(), 0644), 0);
                const std::string output = shared.at("tolpurk_x.bin.txt");
                int reader = -1;
                if (what == planted::file) {
                    write_file(output, "an earlier output");
                } else if (what == planted::fifo) {
                    ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
                    reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    ASSERT_GE(reader, 0);
                } else {
                    ASSERT_EQ(::mknod(output.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);  // as /dev/null
                }
                ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
                ASSERT_EQ(::chown(output.c_str(), owner, owner), 0);

                const program_result result = run_program(shared.path, {"x.bin"}, as_user);
                const bool used = uses_planted(what, runs_as, folder_owner, owner);
                EXPECT_EQ(result.status, used ? 0 : 1) << result.out;
                EXPECT_EQ(result.out, used ? "" : not_found_line("x.bin"));
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"tolpurk_x.bin.txt", "x.bin"}));
                struct stat after {};
                ASSERT_EQ(::lstat(output.c_str(), &after), 0);
                if (what == planted::file) {
                    EXPECT_EQ(read_file(output), used ? abc_declaration() : "an earlier output");
                } else if (what == planted::fifo) {
                    EXPECT_TRUE(S_ISFIFO(after.st_mode));
                    char got[256];
                    const ssize_t size = ::read(reader, got, sizeof got);
                    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
                              used ? abc_declaration() : "");
                    ::close(reader);
                } else {
                    EXPECT_TRUE(S_ISCHR(after.st_mode));
                }
            };
            for (const unsigned owner : owners_for(runs_as, folder_owner))
                check_row(owner);
        }
    }
}

TEST(SharedFolder, SomeoneElsesFileOrFifoAtTheOutputNameIsRefusedToRootToo)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give files to other users";
    check_planted(planted::file);
    check_planted(planted::fifo);
}

TEST(SharedFolder, SomeoneElsesDeviceAtTheOutputNameIsRefusedToRootToo)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to make devices";
    // A device made in the test's own folder: where that folder's file system refuses devices
    // (nodev), nothing can be checked.
    const temp_directory probe;
    const std::string device = probe.path + "/null";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    const int opened = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (opened < 0)
        GTEST_SKIP() << "the temporary folder's file system opens no devices (nodev)";
    ::close(opened);
    check_planted(planted::device);
}

TEST(SharedFolder, NameWithASecondNameIsNotTheRunnersOwn)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give files and links to other users";
    // Anyone who may read and write a file of the runner's may give it a second name at the
    // output's name in a shared folder (fs.protected_hardlinks lets her), and where the kernel
    // does not stop it, anyone may give one to any file, or to the runner's own link into a
    // folder only the runner may enter. Such a name is not the runner's earlier output nor
    // the runner's link: refused before any work, both files as they were. Nor is a link with
    // a second name followed in a folder of the runner's own.
    const struct {
        const char* what;
        bool shared;       // in a shared folder of root's; else in a folder of the runner's
        bool link;         // the second name is of a link to the private file; else of that file
    } cases[] = {
        {"a second name of the runner's file", true, false},
        {"a second name of the runner's link", true, true},
        {"a second name of the runner's link, in the runner's own folder", false, true},
    };
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    for (const unsigned runs_as : {0u, other_user}) {
        const auto check_row = [&](const auto& c) {
            const std::string where = std::string(c.what) + ", run by " + std::to_string(runs_as);
            SCOPED_TRACE(where);
            const shared_folder shared(0, c.shared ? 01777 : 0755);
            ASSERT_EQ(::chown(shared.path.c_str(), c.shared ? 0 : runs_as, c.shared ? 0 : runs_as), 0);
            // The runner's file, in a folder only the runner may enter, that the group of
            // third_user may read and write; and the runner's link to it.
            const std::string mine = shared.place.path + "/mine";
            ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
            ASSERT_EQ(::chown(mine.c_str(), runs_as, runs_as), 0);
            write_file(mine + "/data", "the runner's data");
            ASSERT_EQ(::chown((mine + "/data").c_str(), runs_as, third_user), 0);
            ASSERT_EQ(::chmod((mine + "/data").c_str(), 0660), 0);
            ASSERT_EQ(::symlink((mine + "/data").c_str(), (shared.place.path + "/link").c_str()), 0);
            ASSERT_EQ(::lchown((shared.place.path + "/link").c_str(), runs_as, runs_as), 0);
            write_file(shared.at("x.bin"), "a private file");
            ASSERT_EQ(::chown(shared.at("x.bin").c_str(), runs_as, runs_as), 0);
            ASSERT_EQ(::chmod(shared.at("x.bin").c_str(), 0600), 0);
            ASSERT_EQ(::link((c.link ? shared.place.path + "/link" : mine + "/data").c_str(),
                             shared.at("tolpurk_x.bin.txt").c_str()),
                      0);

            const program_result result = run_program(shared.path, {"x.bin"}, run_by(runs_as, program));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, not_found_line("x.bin"));
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read_file(mine + "/data"), "the runner's data");
            EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"tolpurk_x.bin.txt", "x.bin"}));
            struct stat name {};
            ASSERT_EQ(::lstat(shared.at("tolpurk_x.bin.txt").c_str(), &name), 0);
            EXPECT_EQ(name.st_nlink, 2u);
            EXPECT_EQ(S_ISLNK(name.st_mode), c.link);
        };
        for (const auto& c : cases)
            check_row(c);
    }
}

TEST(SharedFolder, FolderOfSomeoneElseIsNotEntered)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give folders to other users";
    // A folder in a shared folder is someone's to fill and to swap at will: one that belongs
    // to neither the runner nor the shared folder's owner is not entered, on the way to the
    // output (where an earlier output of its owner's, which anyone may write, would take the
    // declaration) nor to the input, as that user's link would not be followed there.
    const struct {
        const char* what;
        bool decoder;
        std::vector<std::string> arguments;
        const char* folder;  // the folder whose owner varies, in the shared folder
        std::string refusal;
        const char* written;  // where a run that enters it writes
    } places[] = {
        {"the output's folder", false, {"rsub/secret"}, "tolpurk_rsub", not_found_line("rsub/secret"),
         "tolpurk_rsub/secret.txt"},
        {"the input's folder", false, {"theirs/x.bin"}, "theirs", not_found_line("theirs/x.bin"),
         "tolpurk_theirs/x.bin.txt"},
        {"the decoder's output folder", true, {"text.txt", "out/back"}, "out",
         console_line("file <out/back> ecriture impossible !"), "out/back"},
    };
    const temp_directory program_place;
    const std::string converter = program_for_anyone(program_place);
    const std::string decoder = program_for_anyone(program_place, decoder_under_test());
    for (const auto& place : places) {
        for (const unsigned runs_as : {0u, other_user}) {
            const auto check_row = [&](const unsigned folder_owner) {
                const std::string where = std::string(place.what) + " of user " + std::to_string(folder_owner) +
                                          ", run by " + std::to_string(runs_as);
                SCOPED_TRACE(where);
                const shared_folder shared(third_user);
                for (const std::string folder : {"rsub", "tolpurk_rsub", "theirs", "tolpurk_theirs", "out"}) {
                    ASSERT_EQ(::mkdir(shared.at(folder).c_str(), 0777), 0);
                    ASSERT_EQ(::chmod(shared.at(folder).c_str(), 0777), 0);
                    ASSERT_EQ(::chown(shared.at(folder).c_str(), runs_as, runs_as), 0);
                }
                write_file(shared.at("rsub/secret"), "ABC");
                write_file(shared.at("theirs/x.bin"), "ABC");
                write_file(shared.at("text.txt"), abc_declaration());
                // What the folder's owner left in the output's folder: an empty file anyone may write.
                write_file(shared.at("tolpurk_rsub/secret.txt"), "");
                ASSERT_EQ(::chmod(shared.at("tolpurk_rsub/secret.txt").c_str(), 0666), 0);
                ASSERT_EQ(::chown(shared.at("tolpurk_rsub/secret.txt").c_str(), folder_owner, folder_owner), 0);
                ASSERT_EQ(::chown(shared.at(place.folder).c_str(), folder_owner, folder_owner), 0);

                const run_options as_user = run_by(runs_as, place.decoder ? decoder : converter);
                const program_result result = run_program(shared.path, place.arguments, as_user);
                const bool entered = folder_owner == runs_as || folder_owner == third_user;
                EXPECT_EQ(result.status, entered ? 0 : 1) << result.out;
                EXPECT_EQ(result.out, entered ? "" : place.refusal);
                EXPECT_EQ(result.err, "");
                const std::string written = shared.at(place.written);
                const std::string left_there = std::string(place.written) == "tolpurk_rsub/secret.txt" ? "" : "(none)";
                EXPECT_EQ(file_exists(written) ? read_file(written) : "(none)",
                          entered ? (place.decoder ? "ABC" : abc_declaration()) : left_there);
            };
            for (const unsigned folder_owner : {runs_as, third_user, stranger})
                check_row(folder_owner);
        }
    }
}

// The group that may write the sticky folders of the test below, other_user among it.
constexpr unsigned team = 65530;

TEST(SharedFolder, StickyFolderAGroupMayWriteIsShared)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give files and FIFOs to other users";
    // A sticky folder that only a group may write (1775, 1770) is shared among that group, as
    // the kernel's fs.protected_regular and fs.protected_fifos at 2 have it: a member's file
    // or FIFO at the output's name is neither replaced nor written by anyone else, root
    // included; the runner's own file is replaced.
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    for (const unsigned mode : {01775u, 01770u}) {
        for (const unsigned runs_as : {0u, other_user}) {
            const auto check_row = [&](const std::string& what, unsigned owner) {
                const std::string where = what + " of user " + std::to_string(owner) + ", run by " +
                                          std::to_string(runs_as) + ", folder " + std::to_string(mode);
                SCOPED_TRACE(where);
                const shared_folder shared(0, mode, team);
                write_file(shared.at("x.bin"), "ABC");
                ASSERT_EQ(::chown(shared.at("x.bin").c_str(), runs_as, runs_as), 0);
                const std::string output = shared.at("tolpurk_x.bin.txt");
                int reader = -1;
                if (what == "a file") {
                    write_file(output, "an earlier output");
                } else {
                    ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
                    reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    ASSERT_GE(reader, 0);
                }
                ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
                ASSERT_EQ(::chown(output.c_str(), owner, team), 0);

                run_options as_user = run_by(runs_as, program);
                as_user.extra_groups = {team};
                const program_result result = run_program(shared.path, {"x.bin"}, as_user);
                const bool used = owner == runs_as;
                EXPECT_EQ(result.status, used ? 0 : 1) << result.out;
                EXPECT_EQ(result.out, used ? "" : not_found_line("x.bin"));
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(list_directory(shared.path), (std::vector<std::string>{"tolpurk_x.bin.txt", "x.bin"}));
                if (reader < 0) {
                    EXPECT_EQ(read_file(output), used ? abc_declaration() : "an earlier output");
                    return;
                }
                char got[256];
                const ssize_t size = ::read(reader, got, sizeof got);
                EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
                          used ? abc_declaration() : "");
                ::close(reader);
            };
            for (const std::string what : {"a file", "a FIFO"})
                for (const unsigned owner : {runs_as, third_user})
                    check_row(what, owner);
        }
    }
}

// A place for a link on the way to a file: where it stands, what names lead through it, and
// what a refused run prints.
struct link_place {
    const char* what;
    const char* link;    // the link's name, in the shared folder
    const char* target;  // what it leads to, from the shared folder
    bool decoder;        // the run is the decoder's: "text.txt OUT"
    std::vector<std::string> arguments;
    std::string refusal;  // the line of a refused run
    std::string written;  // the name, from the shared folder, that a run that follows it writes
};

TEST(SharedFolder, LinksAnywhereOnTheWayAreFollowedOnlyWhereTheyMayBe)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give links to other users";
    // Every link met on the way to the input or to an output, in any component, obeys the rule
    // of the output's own link: in a shared folder, followed only when it belongs to the runner
    // or to the folder's owner; run as root, only when it is root's. A refused run touches
    // nothing.
    const std::vector<link_place> places = {
        {"the output's folder", "tolpurk_sub", "elsewhere", false, {"sub/x.bin"}, not_found_line("sub/x.bin"),
         "elsewhere/x.bin.txt"},
        {"the input itself", "x.bin", "elsewhere/real.bin", false, {"x.bin"}, not_found_line("x.bin"),
         "tolpurk_x.bin.txt"},
        {"the input's folder", "dir", "elsewhere", false, {"dir/real.bin"}, not_found_line("dir/real.bin"),
         "tolpurk_dir/real.bin.txt"},
        {"the decoder's text", "text.txt", "elsewhere/text.txt", true, {"text.txt", "back"},
         console_line("file <text.txt> fichier introuvable !"), "back"},
        {"the decoder's output folder", "out", "elsewhere", true, {"real.txt", "out/back"},
         console_line("file <out/back> ecriture impossible !"), "elsewhere/back"},
    };
    const temp_directory program_place;
    const std::string converter = program_for_anyone(program_place);
    const std::string decoder = program_for_anyone(program_place, decoder_under_test());
    for (const link_place& place : places) {
        for (const unsigned runs_as : {0u, other_user}) {
            const auto check_row = [&](const unsigned link_owner) {
                const std::string where = std::string(place.what) + ", a link of user " +
                                          std::to_string(link_owner) + ", run by " + std::to_string(runs_as);
                SCOPED_TRACE(where);
                const shared_folder shared(third_user);
                // The real files, where the links lead and beside them, for anyone to read and write.
                const std::string elsewhere = shared.at("elsewhere");
                ASSERT_EQ(::mkdir(elsewhere.c_str(), 0777), 0);
                ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
                ASSERT_EQ(::mkdir(shared.at("sub").c_str(), 0777), 0);
                ASSERT_EQ(::mkdir(shared.at("tolpurk_dir").c_str(), 0777), 0);
                ASSERT_EQ(::chmod(shared.at("tolpurk_dir").c_str(), 0777), 0);
                for (const std::string file : {"sub/x.bin", "elsewhere/real.bin"})
                    write_file(shared.at(file), "ABC");
                for (const std::string file : {"elsewhere/text.txt", "real.txt"})
                    write_file(shared.at(file), abc_declaration());
                for (const std::string file : {"sub/x.bin", "elsewhere/real.bin", "elsewhere/text.txt", "real.txt"})
                    ASSERT_EQ(::chmod(shared.at(file).c_str(), 0644), 0);
                // The folders are the shared folder's owner's: what decides is the link alone.
                for (const std::string folder : {"elsewhere", "sub", "tolpurk_dir"})
                    ASSERT_EQ(::chown(shared.at(folder).c_str(), third_user, third_user), 0);
                ASSERT_EQ(::symlink(place.target, shared.at(place.link).c_str()), 0);
                ASSERT_EQ(::lchown(shared.at(place.link).c_str(), link_owner, link_owner), 0);

                const run_options as_user = run_by(runs_as, place.decoder ? decoder : converter);
                const program_result result = run_program(shared.path, place.arguments, as_user);
                const bool followed = runs_as == 0 ? link_owner == 0 : link_owner != stranger;
                EXPECT_EQ(result.status, followed ? 0 : 1) << result.out;
                EXPECT_EQ(result.out, followed ? "" : place.refusal);
                EXPECT_EQ(result.err, "");
                const std::string written = shared.at(place.written);
                if (followed)
                    EXPECT_EQ(read_file(written), place.decoder ? "ABC" : abc_declaration());
                else
                    EXPECT_FALSE(file_exists(written));
            };
            for (const unsigned link_owner : {runs_as, third_user, stranger})
                check_row(link_owner);
        }
    }
}

TEST(OthersFolders, RootFollowsNoLinkOfAnotherUser)
{
    if (skip_without_root())
        GTEST_SKIP() << "needs root and Linux, to give folders and links to other users";
    // A folder of another user's, reached from root's own: a link there is theirs to point
    // anywhere, at a file only root may write among others, so root follows none of it, in any
    // component; anyone else follows it, as the system would. Outside a shared folder.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* link;    // in the user's folder "theirs"
        const char* target;  // from there
        std::string refusal;
        const char* written;  // from the run's folder: where a run that follows writes
    } cases[] = {
        {"the output itself", {"sub/config"}, "config.txt", "../private/config", not_found_line("sub/config"),
         "private/config"},
        {"the output's folder", {"sub/deeper/config"}, "deeper", "../private", not_found_line("sub/deeper/config"),
         "private/config.txt"},
        {"the input", {"theirs/x.bin"}, "x.bin", "../private/secret", not_found_line("theirs/x.bin"),
         "tolpurk_theirs/x.bin.txt"},
    };
    const temp_directory program_place;
    const std::string program = program_for_anyone(program_place);
    for (const auto& c : cases) {
        const auto check_row = [&](const unsigned runs_as) {
            const std::string where = std::string(c.what) + ", run by " + std::to_string(runs_as);
            SCOPED_TRACE(where);
            temp_directory run_folder;
            const auto at = [&](const std::string& name) { return run_folder.path + "/" + name; };
            ASSERT_EQ(::chmod(run_folder.path.c_str(), 0777), 0);
            // "private": a folder whose files the link would lead to, writable by the runner
            // too, so that what stops a run is the link alone.
            ASSERT_EQ(::mkdir(at("private").c_str(), 0777), 0);
            ASSERT_EQ(::chmod(at("private").c_str(), 0777), 0);
            write_file(at("private/config"), "only root's to change");
            write_file(at("private/secret"), "ABC");
            ASSERT_EQ(::chmod(at("private/config").c_str(), 0666), 0);
            ASSERT_EQ(::chmod(at("private/secret").c_str(), 0644), 0);
            // The other user's folder, under two names: the output's folder and the input's.
            ASSERT_EQ(::mkdir(at("theirs").c_str(), 0777), 0);
            ASSERT_EQ(::chmod(at("theirs").c_str(), 0777), 0);
            ASSERT_EQ(::symlink("theirs", at("tolpurk_sub").c_str()), 0);
            ASSERT_EQ(::mkdir(at("sub").c_str(), 0777), 0);
            write_file(at("sub/config"), "ABC");
            ASSERT_EQ(::mkdir(at("sub/deeper").c_str(), 0777), 0);
            write_file(at("sub/deeper/config"), "ABC");
            ASSERT_EQ(::mkdir(at("tolpurk_theirs").c_str(), 0777), 0);
            ASSERT_EQ(::chmod(at("tolpurk_theirs").c_str(), 0777), 0);
            ASSERT_EQ(::symlink(c.target, at(std::string("theirs/") + c.link).c_str()), 0);
            ASSERT_EQ(::lchown(at(std::string("theirs/") + c.link).c_str(), other_user, other_user), 0);
            ASSERT_EQ(::chown(at("theirs").c_str(), other_user, other_user), 0);

            const run_options as_user = run_by(runs_as, program);
            const program_result result = run_program(run_folder.path, c.arguments, as_user);
            const bool followed = runs_as != 0;
            EXPECT_EQ(result.status, followed ? 0 : 1) << result.out;
            EXPECT_EQ(result.out, followed ? "" : c.refusal);
            EXPECT_EQ(read_file(at("private/config")), followed && std::string(c.written) == "private/config"
                                                           ? abc_declaration()
                                                           : "only root's to change");
            EXPECT_EQ(file_exists(at(c.written)), followed || std::string(c.written) == "private/config");
        };
        for (const unsigned runs_as : {0u, third_user})
            check_row(runs_as);
    }
}

TEST(ReaderThatLeaves, OutputFifoWhoseReaderLeavesIsAFailedWrite)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Windows has no FIFOs";
    // The reader takes the first 100 bytes and goes: the rest cannot be written.
    temp_directory directory;
    write_file(directory.path + "/input", random_bytes(1 << 20, 41));
    const std::string fifo = directory.path + "/tolpurk_input.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Not handed down to the program, which would then be a reader itself.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    started_program started = start_program(directory.path, {"input"});
    char first[100];
    std::size_t got = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got < sizeof first && std::chrono::steady_clock::now() < give_up) {
        pollfd ready = {reader, POLLIN, 0};
        ::poll(&ready, 1, 100);
        const ssize_t read = ::read(reader, first + got, sizeof first - got);
        if (read > 0)
            got += static_cast<std::size_t>(read);
    }
    ::close(reader);
    const program_result result = finish_program(started);
    EXPECT_EQ(got, sizeof first);
    EXPECT_EQ(std::string(first, 38), declaration_header.substr(0, 38));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console_line("file <tolpurk_input.txt> ecriture impossible !"));
    EXPECT_EQ(result.err, "");
}

TEST(ReaderThatLeaves, ConsoleWhoseReaderHasGoneStillGivesTheStatus)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Linux pipes";
    // Standard output a pipe whose reader has gone: the failure line cannot be written, and
    // the status says what happened all the same, for every line of both programs.
    temp_directory directory;
    write_file(directory.path + "/input", "ABC");
    write_file(directory.path + "/declaration.txt", abc_declaration());
    write_file(directory.path + "/malformed.txt", "x est une chaine=...\r\n\"4\"\r\n");
    write_file(directory.path + "/taken", "");
    write_file(directory.path + "/full", "ABC");
    ASSERT_EQ(::symlink("/dev/full", (directory.path + "/tolpurk_full.txt").c_str()), 0);
    const std::string converter = program_under_test();
    const std::string decoder = decoder_under_test();
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"converter, usage", converter, {}, 1},
        {"converter, not found", converter, {"missing"}, 1},
        {"converter, output that cannot be written", converter, {"full"}, 1},
        {"decoder, usage", decoder, {}, 1},
        {"decoder, not found", decoder, {"missing", "back"}, 1},
        {"decoder, refused text", decoder, {"malformed.txt", "back"}, 1},
        {"decoder, name taken", decoder, {"declaration.txt", "taken"}, 1},
        {"decoder, output that cannot be written", decoder, {"declaration.txt", "no_such_folder/back"}, 1},
        {"decoder, success", decoder, {"declaration.txt", "back"}, 0},
        {"converter, success", converter, {"input"}, 0},
    };
    for (const auto& c : cases) {
        run_options options;
        options.program = c.program;
        options.reader_gone = true;
        const program_result result = run_program(directory.path, c.arguments, options);
        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
    }
    EXPECT_EQ(read_file(directory.path + "/back"), "ABC");
    EXPECT_EQ(read_file(directory.path + "/tolpurk_input.txt"), abc_declaration());
}

// Makes the folders of `path`, relative to `root`, one component at a time: the whole path
// may be longer than a name the system takes from the root.
void make_folders_for(int root, const std::string& path)
{
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (::mkdirat(root, path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make the folders of a long name");
}

void write_relative(int root, const std::string& path, const std::string& contents)
{
    const int file = ::openat(root, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ::write(file, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
        ::close(file) != 0)
        throw std::runtime_error("cannot write a file of a long name");
}

std::string read_relative(int root, const std::string& path)
{
    const int file = ::openat(root, path.c_str(), O_RDONLY);
    if (file < 0)
        return "(missing)";
    std::string contents;
    char piece[4096];
    for (ssize_t got; (got = ::read(file, piece, sizeof piece)) > 0;)
        contents.append(piece, static_cast<std::size_t>(got));
    ::close(file);
    return contents;
}

// A name of exactly `length` bytes with a last component of one: "d/", folders of at most
// 200 bytes, then "y". A temporary name beside it is longer than it.
std::string name_of_length(std::size_t length)
{
    std::string name = "d/";
    while (length - name.size() > 1) {
        const std::size_t folder = std::min<std::size_t>(200, length - name.size() - 2);
        name += std::string(folder, 'f') + "/";
    }
    return name + "y";
}

TEST(LongNames, OutputNamesUpToThePathLimitConvert)
{
    if (testing_windows_program())
        GTEST_SKIP() << "Linux's path limit; Windows' long paths are tried apart";
    // The output's name is the input's and 12 bytes more; the temporary file beside it is
    // made and renamed within its folder, however long the way to that folder.
    for (const std::size_t output_length : {std::size_t{4085}, std::size_t{4090}, std::size_t{PATH_MAX - 1}}) {
        temp_directory directory;
        const int root = ::open(directory.path.c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(root, 0);
        const std::string input = name_of_length(output_length - 12);
        const std::string output = "tolpurk_" + input + ".txt";
        ASSERT_EQ(output.size(), output_length);
        make_folders_for(root, input);
        make_folders_for(root, output);
        write_relative(root, input, "ABC");
        const program_result result = run_program(directory.path, {input});
        EXPECT_EQ(result.status, 0) << output_length << ": " << result.out.substr(0, 40);
        EXPECT_TRUE((result.out + result.err).empty()) << output_length;
        EXPECT_EQ(read_relative(root, output), abc_declaration()) << output_length;

        // And back, to a new file of a name as long.
        const std::string back = name_of_length(PATH_MAX - 1);
        make_folders_for(root, back);
        const program_result decoded = run_program(directory.path, {output, back}, 60, decoder_under_test());
        EXPECT_EQ(decoded.status, 0) << output_length << ": " << decoded.out.substr(0, 40);
        EXPECT_EQ(read_relative(root, back), "ABC") << output_length;
        ::close(root);
    }
}

}  // namespace
