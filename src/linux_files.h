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

// A folder that anyone may write and that has the sticky bit, such as /tmp: others may plant
// names there, so what they own is not followed, replaced or written.
bool is_shared_folder(const struct stat& folder);

// Whether `owner` may have put something in `folder` for this user to use: anyone but someone
// else in a shared folder, where only this user and the folder's owner count.
bool trusted_in(const struct stat& folder, unsigned owner);

// Follows `name` from the current folder, or from the root when it starts with a slash, through
// at most 40 links. A link is followed only when it is trusted where it lies; run as root, only
// when it is root's own too, so that no other user can lead root's reads or writes, from a
// folder of theirs, onto a file of their choosing. The last component is followed too when
// `follow_last`. A name that ends with a slash ends with ".".
// Gives the folder of the last component, held open (O_PATH), and that component, which need
// not exist; false, holding nothing, when the name is empty, a link is refused or leads too far,
// or a folder on the way is missing, not a folder or cannot be opened.
bool walk_name(const std::string& name, bool follow_last, int& folder, std::string& last);
