// What must be at every name after a run of either program, from the README's and the man
// pages' promises alone: a scene before the run, and the outcome it must have.
#pragma once

#include <map>
#include <string>
#include <vector>

// Someone who runs a program or owns what it meets.
struct person {
    std::string name;  // for the messages
    unsigned uid = 0;
    unsigned gid = 0;                  // the primary group
    std::vector<unsigned> more_groups;  // the supplementary ones
    bool is_root() const { return uid == 0; }
    bool in_group(unsigned group) const;
};

enum class node_kind { folder, file, link, fifo, device };

// What stands at one name.
struct node {
    node_kind kind = node_kind::file;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;     // the permission bits with setuid, setgid and sticky (07777)
    std::string content;  // a file's bytes, a link's text
    int identity = 0;     // one number for the names of one file (hard links); 0 for a file a run made
    // Its POSIX access list beyond the permission bits, as getfacl spells its entries:
    // "user:65531:rw-,group::---" (named users and groups, and the owning group's own entry,
    // the group bits then showing the mask); "" for none.
    std::string access_list;
};

// Each name is a root's letter, then its path in that root: "A/here/x.bin". Sorted, a folder
// comes before what it holds.
using names = std::map<std::string, node>;

// What a file system does with what the programs ask of it.
struct file_system_traits {
    std::string name;
    // FAT and exFAT through FUSE have no owners or permission bits of their own: every file
    // shows the same, and none of it stops anyone.
    bool permission_bits = true;
    bool renames_over = true;  // a file renamed over another replaces it (not fusefat 0.3)
    // What every file and folder shows there, without permission bits.
    unsigned file_mode = 0, folder_mode = 0, owner_uid = 0, owner_gid = 0;
    // A file's inode number names it, under each of its names, for as long as it lives (not
    // through FUSE's own numbers: FAT, and fuse2fs built on FUSE 3, which numbers each name).
    bool stable_inodes = true;
};

struct root_place {
    std::string path;  // absolute, as a link may name it
    file_system_traits file_system;
};

enum class program { converter, decoder };

struct scene {
    std::map<char, root_place> roots;  // by letter
    names before;
    program which = program::converter;
    std::string run_folder;              // where the program runs, a folder of `before`
    std::vector<std::string> arguments;  // as typed
    std::string decoded_bytes;           // the bytes the decoder's text spells
    person runner;
    unsigned umask = 022;
    bool fifo_has_reader = false;  // a FIFO at the output has a reader before the run starts
};

struct outcome {
    int status = 0;
    std::string line;  // the console line, without its line end; "" for none
    names after;
    std::string delivered;  // what a FIFO's reader gets
    bool waits_for_reader = false;  // the run waits until a reader opens the FIFO
};

// The declaration of `bytes`, as the README spells it.
std::string declaration_of_bytes(const std::string& bytes);

outcome expected_outcome(const scene& before);
