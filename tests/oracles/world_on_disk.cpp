// Names made and read by descriptors, one component at a time: a whole name may pass the
// system's path limit.
#include "world_on_disk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>

namespace {

// A descriptor closed when the object goes.
struct descriptor {
    // A negative number means no descriptor was opened; the destructor then closes nothing, so a
    // failed open can be wrapped first and checked afterwards through number.
    explicit descriptor(int opened) : number(opened) {}
    ~descriptor()
    {
        if (number >= 0)
            ::close(number);
    }
    // Copying is deleted so each descriptor is closed by exactly one object.
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int number;
};

// Every failing step here is reported as a std::runtime_error whose text is "cannot " followed by
// the step and the name involved.
void check(bool done, const std::string& what)
{
    if (!done)
        throw std::runtime_error("cannot " + what);
}

// The folder that holds `name` ("A/here/x"), opened from its root, and the last component.
int open_folder_of(const std::map<char, root_place>& roots, const std::string& name, std::string& last)
{
    // The name's first character picks the root, and roots.at throws for a letter with no root; a
    // failed open leaves -1, which the loop carries through to the check below.
    int folder = ::open(roots.at(name[0]).path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Index 2 skips the root letter and its slash: for "A/here/x" the first component opened is
    // "here", and "x", after the last slash, comes back in last.
    std::size_t start = 2;
    for (std::size_t slash = name.find('/', start); slash != std::string::npos; slash = name.find('/', start)) {
        // Each step opens only the next component from the folder before it, with O_NOFOLLOW so a
        // link in the middle fails the open; after a failure, -1 passes through every later step
        // without another call.
        const int inner = folder < 0 ? -1
                                     : ::openat(folder, name.substr(start, slash - start).c_str(),
                                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The outer folder is closed once the inner one is open, so at most two descriptors are
        // held however deep the name goes.
        if (folder >= 0)
            ::close(folder);
        folder = inner;
        start = slash + 1;
    }
    check(folder >= 0, "open the folder of " + name);
    // A name with no slash after the root part, such as "A/x", skips the loop and returns the root
    // folder itself with last set to "x".
    last = name.substr(start);
    return folder;
}

// An access list as the kernel keeps it (the extended attribute system.posix_acl_access, as
// acl(5) and the kernel's posix_acl_xattr.h have it): version 2, then each entry's tag,
// permissions and id, little-endian, in the order of their tags and ids.
constexpr char list_attribute[] = "system.posix_acl_access";
// Sorting on these tag values, as encoded_list does, gives the order the comment above describes.
enum list_tag : unsigned { owner_tag = 0x01, user_tag = 0x02, owning_group_tag = 0x04, group_tag = 0x08, mask_tag = 0x10, other_tag = 0x20 };
constexpr unsigned no_id = 0xFFFFFFFF;

void put_little_endian(std::string& bytes, unsigned value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

unsigned get_little_endian(const std::string& bytes, std::size_t at, int size)
{
    unsigned value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
    return value;
}

// Bits 4, 2 and 1 as letters: 6 gives "rw-", 0 gives "---".
std::string bits_text(unsigned bits)
{
    return std::string(bits & 4 ? "r" : "-") + (bits & 2 ? "w" : "-") + (bits & 1 ? "x" : "-");
}

unsigned bits_of(const std::string& text)
{
    // Reads exactly three characters; any other character in a place leaves that bit clear.
    return (text[0] == 'r' ? 4u : 0u) | (text[1] == 'w' ? 2u : 0u) | (text[2] == 'x' ? 1u : 0u);
}

// The node's list, its entries beside the owner's, the mask and others' taken from its mode.
std::string encoded_list(const node& n)
{
    // Owner, mask and others come from the mode's three octal digits: a mode of 0640 gives owner
    // 6, mask 4 and other 0, whatever the node's list says.
    std::vector<std::tuple<unsigned, unsigned, unsigned>> entries = {
        {owner_tag, no_id, n.mode >> 6 & 7}, {mask_tag, no_id, n.mode >> 3 & 7}, {other_tag, no_id, n.mode & 7}};
    for (std::size_t start = 0; start < n.access_list.size();) {
        const std::size_t end = std::min(n.access_list.find(',', start), n.access_list.size());
        const std::string entry = n.access_list.substr(start, end - start);
        // Each entry is "user:ID:bits" or "group:ID:bits", split at its first two colons; a group
        // entry with an empty ID is the owning group's.
        const std::size_t first = entry.find(':'), second = entry.find(':', first + 1);
        const std::string who = entry.substr(first + 1, second - first - 1);
        const bool user = entry.compare(0, first, "user") == 0;
        entries.emplace_back(user ? user_tag : who.empty() ? owning_group_tag : group_tag,
                             who.empty() ? no_id : static_cast<unsigned>(std::stoul(who)), bits_of(entry.substr(second + 1)));
        start = end + 1;
    }
    // Tuples sort by tag, then id: for mode 0640 and "user:1000:rw-" the order is owner, user
    // 1000, mask, other, encoded as 4 version bytes plus 8 per entry, 36 bytes.
    std::sort(entries.begin(), entries.end());
    std::string bytes;
    put_little_endian(bytes, 2, 4);
    for (const auto& [tag, id, bits] : entries) {
        put_little_endian(bytes, tag, 2);
        put_little_endian(bytes, bits, 2);
        put_little_endian(bytes, id, 4);
    }
    return bytes;
}

// The open file's list as a node spells it; "" for none.
std::string list_of(int file)
{
    std::string bytes(65536, '\0');
    const ssize_t size = ::fgetxattr(file, list_attribute, bytes.data(), bytes.size());
    // A file with no list, or a file system without extended attributes, gives the empty string
    // rather than an error, as a node with no list spells it.
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP))
        return "";
    check(size >= 4, "read an access list");
    bytes.resize(static_cast<std::size_t>(size));
    std::string text;
    // Entries follow the 4-byte version, 8 bytes each; a trailing part shorter than 8 bytes is
    // ignored.
    for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
        const unsigned tag = get_little_endian(bytes, at, 2), bits = get_little_endian(bytes, at + 2, 2);
        const unsigned id = get_little_endian(bytes, at + 4, 4);
        // Owner, mask and other entries are dropped because encoded_list derives them from the
        // mode, so reading back what lay_out wrote spells the node's own text.
        if (tag != user_tag && tag != owning_group_tag && tag != group_tag)
            continue;
        text += (text.empty() ? "" : ",") + std::string(tag == user_tag ? "user:" : "group:") +
                (id == no_id ? "" : std::to_string(id)) + ":" + bits_text(bits);
    }
    return text;
}

void write_all(int file, const std::string& content)
{
    // write may take fewer bytes than offered; the loop resumes from done, and a zero or negative
    // return throws.
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t wrote = ::write(file, content.data() + done, content.size() - done);
        check(wrote > 0, "write a file");
        done += static_cast<std::size_t>(wrote);
    }
}

std::string read_all(int file)
{
    std::string content;
    char piece[4096];
    // Stops at end of file; a read error also ends the loop, keeping what was read so far.
    for (ssize_t got; (got = ::read(file, piece, sizeof piece)) > 0;)
        content.append(piece, static_cast<std::size_t>(got));
    return content;
}

void look_in(int folder, const std::string& prefix, char root, const inode_identities& identities,
             bool stable_inodes, names& found)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and folder stays open for the fstatat and openat calls below.
    const int listed = ::dup(folder);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    check(listing != nullptr, "list " + prefix);
    // Entries are gathered and the stream closed before any is examined, so the recursion keeps no
    // stream open per level.
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            entries.push_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& entry : entries) {
        const std::string name = prefix + "/" + entry;
        struct stat status {};
        check(::fstatat(folder, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0, "look at " + name);
        node seen;
        seen.uid = status.st_uid;
        seen.gid = status.st_gid;
        seen.mode = status.st_mode & 07777;
        const auto known = identities.find({root, status.st_ino});
        // -1 where the root's inode numbers are not stable, 0 for an inode lay_out never made,
        // otherwise the identity recorded for that root and inode.
        seen.identity = !stable_inodes ? -1 : known == identities.end() ? 0 : known->second;
        if (S_ISDIR(status.st_mode)) {
            seen.kind = node_kind::folder;
            found[name] = seen;
            const descriptor inner(::openat(folder, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            check(inner.number >= 0, "open " + name);
            look_in(inner.number, name, root, identities, stable_inodes, found);
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            seen.kind = node_kind::link;
            // The buffer is one byte longer than the size fstatat reported; readlinkat adds no
            // terminator, so the text is cut to the count it returns.
            std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
            const ssize_t size = ::readlinkat(folder, entry.c_str(), text.data(), text.size());
            check(size >= 0, "read the link " + name);
            seen.content = text.substr(0, static_cast<std::size_t>(size));
        } else if (S_ISREG(status.st_mode)) {
            // O_NONBLOCK keeps the open from waiting, and O_NOFOLLOW fails it if the entry became
            // a link after fstatat.
            const descriptor file(::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            check(file.number >= 0, "read " + name);
            seen.content = read_all(file.number);
            seen.access_list = list_of(file.number);
        } else {
            // Anything that is not a folder, link, regular file or FIFO is recorded as a device,
            // with content marking it unless it is a character device.
            seen.kind = S_ISFIFO(status.st_mode) ? node_kind::fifo : node_kind::device;
            if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode))
                seen.content = "(neither a FIFO nor a character device)";
        }
        found[name] = seen;
    }
}

}  // namespace

inode_identities lay_out(const std::map<char, root_place>& roots, const names& before, dev_t device)
{
    inode_identities identities;
    std::map<int, std::string> first_name;  // of each identity, for its hard links
    // names iterates in sorted order and a folder's name sorts before every name beneath it, so
    // each parent exists before anything inside it is made.
    for (const auto& [name, wanted] : before) {
        std::string last;
        const descriptor folder(open_folder_of(roots, name, last));
        const int at = folder.number;
        const char* entry = last.c_str();
        const auto linked = first_name.find(wanted.identity);
        // A later name with an identity already made becomes a hard link to the first name made
        // with it, and adds no entry to identities since it shares that inode.
        if (linked != first_name.end()) {
            std::string other_last;
            const descriptor other(open_folder_of(roots, linked->second, other_last));
            check(::linkat(other.number, other_last.c_str(), at, entry, 0) == 0, "link " + name);
            continue;
        }
        switch (wanted.kind) {
        case node_kind::folder:
            // Everything is first made open only to its maker; real owners and modes come in the
            // second pass.
            check(::mkdirat(at, entry, 0700) == 0, "make the folder " + name);
            break;
        case node_kind::file: {
            const descriptor file(::openat(at, entry, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            check(file.number >= 0, "make " + name);
            write_all(file.number, wanted.content);
            break;
        }
        case node_kind::link:
            check(::symlinkat(wanted.content.c_str(), at, entry) == 0, "make the link " + name);
            break;
        case node_kind::fifo:
            check(::mkfifoat(at, entry, 0600) == 0, "make the FIFO " + name);
            break;
        case node_kind::device:
            check(::mknodat(at, entry, S_IFCHR | 0600, device) == 0, "make the device " + name);
            break;
        }
        struct stat status {};
        check(::fstatat(at, entry, &status, AT_SYMLINK_NOFOLLOW) == 0, "look at " + name);
        // The inode is read back after making so look_at can map what it finds to the scene's
        // identity.
        identities[{name[0], status.st_ino}] = wanted.identity;
        first_name[wanted.identity] = name;
    }
    // Owners, then modes (a new owner clears the setuid and setgid bits), folders last of all:
    // one closed to its maker would stop the making of what it holds.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        // Reverse order handles a folder's contents before the folder itself.
        const auto& [name, wanted] = *it;
        // Roots whose file system lacks permission bits keep the owner and mode the making gave.
        if (!roots.at(name[0]).file_system.permission_bits)
            continue;
        std::string last;
        const descriptor folder(open_folder_of(roots, name, last));
        check(::fchownat(folder.number, last.c_str(), wanted.uid, wanted.gid, AT_SYMLINK_NOFOLLOW) == 0,
              "give " + name + " its owner");
        // Links get no mode, since fchmodat with flag 0 would follow them.
        if (wanted.kind != node_kind::link)
            check(::fchmodat(folder.number, last.c_str(), wanted.mode, 0) == 0, "give " + name + " its mode");
        // The list is set after the mode, through a descriptor of the file itself.
        if (!wanted.access_list.empty()) {
            const descriptor file(::openat(folder.number, last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            const std::string list = encoded_list(wanted);
            check(file.number >= 0 && ::fsetxattr(file.number, list_attribute, list.data(), list.size(), 0) == 0,
                  "give " + name + " its access list");
        }
    }
    return identities;
}

names look_at(const std::map<char, root_place>& roots, const inode_identities& identities)
{
    names found;
    for (const auto& [letter, root] : roots) {
        const descriptor folder(::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        check(folder.number >= 0, "open " + root.path);
        // Each root is walked with its letter as prefix, so names come back in the "A/..." form
        // lay_out takes.
        look_in(folder.number, std::string(1, letter), letter, identities, root.file_system.stable_inodes, found);
    }
    return found;
}
