// A scene's names made on disk, and the names found there after a run: every name under the
// roots, with its kind, owner, group, mode, content and the file it is.
#pragma once

#include "output_model.h"

#include <sys/types.h>

#include <map>
#include <utility>

// Each laid-out file's inode number, by root, with the identity the scene gave it.
using inode_identities = std::map<std::pair<char, ino_t>, int>;

// Makes every name of `before` under its root, owners and modes as given where the file system
// has them; a device is made with the number `device`. Throws on any step that fails.
inode_identities lay_out(const std::map<char, root_place>& roots, const names& before, dev_t device);

// Every name under the roots now. A file known from `identities` gets its identity, any other
// the identity 0 of a file a run made; where inode numbers name nothing for long, -1.
names look_at(const std::map<char, root_place>& roots, const inode_identities& identities);
