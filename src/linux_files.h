// What Linux's file calls share: which file a status describes, and a name followed one
// component at a time to the folder that holds its last component, every symbolic link on the
// way obeying the rules below.
#pragma once

#include "platform.h"

#include <string>
#include <sys/stat.h>

inline file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A sticky folder that others or a group may write, such as /tmp: others may plant names
// there, so what they own is not followed, entered, replaced or written.
bool is_shared_folder(const struct stat& folder);

// Whether `found`, a name in `folder`, may have been put there for this user to use: anything
// but in a shared folder, where only what this user or the folder's owner owns counts, and,
// a folder aside, only with one name: anyone may give a file or a link of theirs a second name
// there (a hard link).
bool trusted_in(const struct stat& folder, const struct stat& found);

// Follows `name` from the current folder, or from the root when it starts with a slash, through
// at most 40 links. A link or a folder is followed only when it is trusted where it lies; a
// link, run as root, only when it is root's own too, so that no other user can lead root's
// reads or writes, from a folder of theirs, onto a file of their choosing; and never a link
// with a second name, which anyone who may write a folder can give someone else's link. A link
// of /proc (/proc/self/fd/N) is followed by the kernel, to the file that is open, never by its
// text; as the last component it is left to the caller, to open it through the kernel
// (`on_proc`). The last component is followed too when `follow_last`. A name that ends
// with a slash ends with ".".
// Gives the folder of the last component, held open (O_PATH), and that component, which need
// not exist; false, holding nothing, when the name is empty, a link is refused or leads too far,
// or a folder on the way is missing, not a folder or cannot be opened.
bool walk_name(const std::string& name, bool follow_last, int& folder, std::string& last);

// Whether the file or folder `file` lies in /proc, whose links only the kernel can follow.
bool on_proc(int file);

// A file's POSIX access list, as the system keeps it; empty where it has none, or where the file
// system keeps none. False when it cannot be read.
bool access_list_of(int file, std::string& list);

// The access list of `name` in `folder`, which must still be the file `found`, read without
// opening it where /proc is there.
bool access_list_at(int folder, const std::string& name, const struct stat& found, std::string& list);

// Gives the open `file` the access list `list`; false where the file system cannot keep it.
bool give_access_list(int file, const std::string& list);

// The permission bits `mode` less what they grant beyond the access list `list` (no named user
// or group is in them): the owning group's own entry in the group bits, not the list's mask.
std::uint32_t bits_within(std::uint32_t mode, const std::string& list);
