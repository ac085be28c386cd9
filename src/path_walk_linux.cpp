// Follows a name one component at a time, each folder held open, each link read and checked by
// the program itself before it is followed.
#include "linux_files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one name.
constexpr int most_links = 40;

// Whether `found`, a name in `folder`, is trusted there.
bool trusted_here(int folder, const struct stat& found)
{
    struct stat held {};
    return ::fstat(folder, &held) == 0 && trusted_in(held, found);
}

bool may_follow(int folder, const struct stat& link)
{
    if ((::geteuid() == 0 && link.st_uid != 0) || link.st_nlink > 1)
        return false;
    return trusted_here(folder, link);
}

// Takes the next component off the front of `rest`, and says whether it is the last. After a
// final slash comes ".", so that "dir/" names a folder.
std::string next_component(std::string& rest, bool& last)
{
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
        rest.clear();
        last = true;
        return ".";
    }
    const std::size_t end = rest.find('/', start);
    std::string component = rest.substr(start, end - start);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    last = rest.empty();
    return component;
}

int open_start(const std::string& name)
{
    return ::open(name[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool is_shared_folder(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

bool trusted_in(const struct stat& folder, const struct stat& found)
{
    if (!is_shared_folder(folder))
        return true;
    return (found.st_uid == ::geteuid() || found.st_uid == folder.st_uid) &&
           (S_ISDIR(found.st_mode) || found.st_nlink == 1);
}

bool on_proc(int file)
{
    struct statfs system {};
    return ::fstatfs(file, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool walk_name(const std::string& name, bool follow_last, int& folder, std::string& last)
{
    if (name.empty())
        return false;
    std::string rest = name;
    int links = 0;
    for (folder = open_start(name); folder >= 0;) {
        bool is_last = false;
        std::string component = next_component(rest, is_last);
        if (is_last && (!follow_last || component == "." || component == "..")) {
            last = std::move(component);
            return true;
        }
        if (component == ".")
            continue;
        // Opened as it is, a link included, so that what is checked is what is used.
        const int next = ::openat(folder, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat found {};
        if (next < 0 || ::fstat(next, &found) != 0) {
            const bool missing = next < 0 && errno == ENOENT;
            if (next >= 0)
                ::close(next);
            if (is_last && missing) {
                last = std::move(component);
                return true;
            }
            break;
        }
        if (S_ISLNK(found.st_mode)) {
            const bool may = ++links <= most_links && may_follow(folder, found);
            if (may && on_proc(next)) {
                ::close(next);
                if (is_last) {
                    last = std::move(component);
                    return true;
                }
                // Its text may be no name at all ("pipe:[N]", "x (deleted)"): the kernel follows it.
                const int through = ::openat(folder, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ::close(folder);
                folder = through;
                continue;
            }
            char target[PATH_MAX];
            const ssize_t size = may ? ::readlinkat(next, "", target, sizeof target) : -1;
            ::close(next);
            if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target)
                break;
            rest.insert(0, target, static_cast<std::size_t>(size));
            if (target[0] == '/') {
                ::close(folder);
                folder = open_start(rest);
            }
            continue;
        }
        if (is_last) {
            ::close(next);
            last = std::move(component);
            return true;
        }
        // ".." leads back up, past nothing anyone planted.
        const bool enters = S_ISDIR(found.st_mode) && (component == ".." || trusted_here(folder, found));
        ::close(folder);
        folder = next;
        if (!enters)
            break;
    }
    if (folder >= 0)
        ::close(folder);
    folder = -1;
    return false;
}
