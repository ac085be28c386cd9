// The model held against the real programs: scenes generated over what stands at the output
// name, who owns it and its folder, the folder's bits, the earlier output's mode, who runs the
// program, the file system and the names' lengths; each scene laid out in fresh folders, the
// program run there, and every name under them compared with what the model says.
#include "output_model.h"
#include "world_on_disk.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The people, made up as root: users and groups that own nothing else here.
const person root_user{"root", 0, 0, {}};
const person ann{"ann", 65533, 65533, {}};
const person bob{"bob", 65534, 65534, {}};
const person cid{"cid", 65532, 65532, {65533}};                // shares ann's group
const person dee{"dee", 65531, 65531, {65529, 65530, 65533}};  // several groups: the team's, ann's
const person eve{"eve", 65528, 65528, {}};                     // owns folders
constexpr unsigned team = 65530;                                // the group of the run's folders

bool as_root()
{
    return ::geteuid() == 0;
}

// Without root, the one running is everyone.
person myself()
{
    person me{"me", ::getuid(), ::getgid(), {}};
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    for (const gid_t group : groups)
        if (group != me.gid)
            me.more_groups.push_back(group);
    return me;
}

unsigned current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What stands at the output's name before the run.
enum class standing {
    nothing,
    file,
    link_here,
    link_here_absolute,
    link_elsewhere,
    link_elsewhere_absolute,
    link_other_file_system,
    link_to_input,
    dangling_link,
    chain_of_40,
    chain_of_41,
    hard_link_elsewhere,
    hard_link_to_input,
    hard_link_of_a_link,
    file_with_access_list,
    planted_folder,
    fifo,
    fifo_without_reader,
    device,
    folder,
};

const char* description_of(standing what)
{
    switch (what) {
    case standing::nothing: return "nothing";
    case standing::file: return "a file";
    case standing::link_here: return "a relative link to a file beside it";
    case standing::link_here_absolute: return "an absolute link to a file beside it";
    case standing::link_elsewhere: return "a relative link to a file in another folder";
    case standing::link_elsewhere_absolute: return "an absolute link to a file in another folder";
    case standing::link_other_file_system: return "a link to a file on another file system";
    case standing::link_to_input: return "a link to the input";
    case standing::dangling_link: return "a link that leads nowhere";
    case standing::chain_of_40: return "a chain of 40 links to a file";
    case standing::chain_of_41: return "a chain of 41 links to a file";
    case standing::hard_link_elsewhere: return "a hard link to a file in another folder";
    case standing::hard_link_to_input: return "a hard link to the input";
    case standing::hard_link_of_a_link: return "a second name of a link to a file in another folder";
    case standing::file_with_access_list: return "a file whose access list names user 65531";
    case standing::planted_folder: return "a file, in a folder of the same owner's (sub/x.bin)";
    case standing::fifo: return "a FIFO with a reader";
    case standing::fifo_without_reader: return "a FIFO without a reader";
    case standing::device: return "a device";
    case standing::folder: return "a folder";
    }
    return "";
}

const std::vector<standing> every_standing = {
    standing::nothing, standing::file, standing::link_here, standing::link_here_absolute, standing::link_elsewhere,
    standing::link_elsewhere_absolute, standing::link_other_file_system, standing::link_to_input,
    standing::dangling_link, standing::chain_of_40, standing::chain_of_41, standing::hard_link_elsewhere,
    standing::hard_link_to_input, standing::hard_link_of_a_link, standing::file_with_access_list,
    standing::planted_folder, standing::fifo, standing::fifo_without_reader, standing::device, standing::folder,
};

// The modes what stands there is given. An earlier output takes every mode the promises
// speak of; a file behind a link or a hard link one that anyone may write, so that what
// decides is the way to it (a hard link also one that no one may); a FIFO one that anyone
// may write and one that only its owner may.
const std::vector<unsigned> earlier_output_modes = {0644, 0600, 0444, 04755, 02775, 06777, 01644};
const std::vector<unsigned> input_modes = {0600, 0640, 0644, 0755};

std::vector<unsigned> modes_of(standing what)
{
    switch (what) {
    case standing::file: return earlier_output_modes;
    case standing::hard_link_elsewhere: return {0666, 0444};
    case standing::file_with_access_list: return {0660, 0640};
    case standing::fifo: return {0666, 0644};
    case standing::folder: return {0755};
    default: return {0666};
    }
}

bool has_its_own_owner(standing what)
{
    return what != standing::nothing && what != standing::hard_link_to_input;
}

bool needs_other_file_system(standing what)
{
    return what == standing::link_other_file_system;
}

// The access list the scenes give a file: another user may read and write it, the owning
// group nothing, whatever the group bits (its mask) show.
const std::string access_list_naming_dee = "user:65531:rw-,group::---";

enum class name_length { short_names, component_of_255, whole_of_4095 };

const char* description_of(name_length length)
{
    return length == name_length::short_names ? "" : length == name_length::component_of_255
                                                      ? ", names with a component of 255 bytes"
                                                      : ", an output name of 4,095 bytes";
}

// A name of exactly `length` bytes: `first`, then folders of at most 200 bytes, then "y".
std::string deep_name(const std::string& first, std::size_t length)
{
    std::string name = first + "/";
    while (length - name.size() > 1) {
        const std::size_t folder = std::min<std::size_t>(200, length - name.size() - 2);
        name += std::string(std::max<std::size_t>(folder, 1), 'f') + "/";
    }
    return name + "y";
}

struct model_case {
    program which = program::converter;
    standing what = standing::nothing;
    person runner;
    person folder_owner;
    unsigned folder_mode = 0755;
    person owner;  // of what stands there, in the group it is given
    unsigned mode = 0644;
    unsigned input_mode = 0644;
    bool input_access_list = false;  // the input has access_list_naming_dee
    name_length length = name_length::short_names;

    bool needs_access_lists() const { return input_access_list || what == standing::file_with_access_list; }

    std::string description() const
    {
        std::ostringstream text;
        text << (which == program::converter ? "Plomtrix" : "Plomtrix-decode") << " run by " << runner.name
             << ", in a folder " << std::oct << folder_mode << " of " << folder_owner.name << ", at the output name "
             << description_of(what);
        if (has_its_own_owner(what))
            text << " " << mode << " of " << owner.name << std::dec << " (group " << owner.gid << ")";
        else if (what == standing::nothing)
            text << ", the input " << input_mode << (input_access_list ? " with an access list naming user 65531" : "");
        text << description_of(length);
        return text.str();
    }
};

// The case with its input 0660 and an access list that gives its owning group nothing.
model_case with_input_access_list(model_case c)
{
    c.input_mode = 0660;
    c.input_access_list = true;
    return c;
}

person in_group(person someone, unsigned group)
{
    someone.name += " in group " + std::to_string(group);
    someone.gid = group;
    return someone;
}

void add_once(std::vector<person>& people, const person& someone)
{
    for (const person& already : people)
        if (already.uid == someone.uid && already.gid == someone.gid)
            return;
    people.push_back(someone);
}

// The generation: for every runner, every folder given for them, every standing, every owner
// given for the runner and the folder, every mode of the standing (or the first only).
struct generation {
    program which;
    std::vector<person> runners;
    std::vector<std::pair<person, unsigned>> (*folders)(const person& runner);
    std::vector<standing> standings;
    std::vector<person> (*owners)(const person& runner, const person& folder_owner);
    bool every_mode;
};

std::vector<model_case> generate(const generation& g)
{
    std::vector<model_case> cases;
    for (const person& runner : g.runners) {
        for (const auto& [folder_owner, folder_mode] : g.folders(runner)) {
            for (const standing what : g.standings) {
                model_case c;
                c.which = g.which;
                c.what = what;
                c.runner = runner;
                c.folder_owner = folder_owner;
                c.folder_mode = folder_mode;
                if (what == standing::nothing) {
                    for (const unsigned input_mode : input_modes) {
                        c.input_mode = input_mode;
                        cases.push_back(c);
                    }
                    // An input whose group bits, its list's mask, grant more than its list.
                    cases.push_back(with_input_access_list(c));
                    continue;
                }
                const std::vector<person> owners =
                    has_its_own_owner(what) ? g.owners(runner, folder_owner) : std::vector<person>{runner};
                std::vector<unsigned> modes = modes_of(what);
                if (!g.every_mode)
                    modes.resize(1);
                for (const person& owner : owners) {
                    for (const unsigned mode : modes) {
                        c.owner = owner;
                        c.mode = mode;
                        cases.push_back(c);
                    }
                }
            }
        }
    }
    return cases;
}

// A case by its dimensions, the input 0644 and short names.
model_case case_of(program which, standing what, const person& runner, const person& folder_owner, unsigned folder_mode,
                   const person& owner, unsigned mode)
{
    model_case c;
    c.which = which;
    c.what = what;
    c.runner = runner;
    c.folder_owner = folder_owner;
    c.folder_mode = folder_mode;
    c.owner = owner;
    c.mode = mode;
    return c;
}

// The names at the system's limits: nothing, an earlier output and (for the converter, where
// the file system has links) a link to one at the output's name, by each runner, in a folder
// of theirs.
std::vector<model_case> long_name_cases(program which, const std::vector<person>& runners, bool links = true,
                                       const std::vector<name_length>& lengths = {name_length::component_of_255,
                                                                                  name_length::whole_of_4095})
{
    std::vector<model_case> cases;
    for (const name_length length : lengths) {
        for (const person& runner : runners) {
            for (const standing what : {standing::nothing, standing::file, standing::link_here}) {
                if (what == standing::link_here && (which == program::decoder || !links))
                    continue;
                model_case c = case_of(which, what, runner, runner, 0755, runner, 0644);
                c.length = length;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

// The cast, as root: the runners, the folders and owners each meets.
const std::vector<person> every_runner = {root_user, ann, bob, cid, dee};

// Each kind of folder, the runner's own and someone else's: root's for a user (as /tmp is),
// eve's for root.
std::vector<std::pair<person, unsigned>> every_folder(const person& runner)
{
    std::vector<person> owners = {runner};
    if (as_root())
        owners.push_back(runner.is_root() ? eve : root_user);
    std::vector<std::pair<person, unsigned>> folders;
    for (const person& owner : owners)
        for (const unsigned mode : {01777u, 0755u, 0777u, 01775u, 01770u})
            folders.push_back({owner, mode});
    return folders;
}

// Whoever may own what stands at the name: the runner, in each of their groups; the folder's
// owner; ann, whose group cid and dee share; bob, who shares no one's; root. (To root, ann
// and bob are alike.)
std::vector<person> every_owner(const person& runner, const person& folder_owner)
{
    std::vector<person> owners = {runner};
    if (!runner.more_groups.empty())
        add_once(owners, in_group(runner, runner.more_groups.back()));
    if (!as_root())
        return owners;
    add_once(owners, folder_owner);
    add_once(owners, ann);
    if (!runner.is_root())
        add_once(owners, bob);
    add_once(owners, root_user);
    return owners;
}

// To the decoder, which never follows nor replaces what stands at its output's name, the
// runner's and a stranger's are enough.
std::vector<person> own_and_a_strangers(const person& runner, const person&)
{
    if (!as_root())
        return {runner};
    return {runner, runner.uid == ann.uid ? bob : ann};
}

const std::vector<standing> decoder_standings = {
    standing::nothing, standing::file, standing::link_here, standing::link_elsewhere_absolute,
    standing::link_other_file_system, standing::link_to_input, standing::dangling_link, standing::chain_of_41,
    standing::hard_link_elsewhere, standing::hard_link_to_input, standing::hard_link_of_a_link,
    standing::planted_folder, standing::fifo_without_reader, standing::device, standing::folder,
};

// A covering subset, for the file systems beyond the temporary folder's: a shared folder of
// root's, one of the runner's own, a sticky one a group may write; the runner's own and a
// stranger's.
std::vector<std::pair<person, unsigned>> some_folders(const person& runner)
{
    if (!as_root())
        return {{runner, 01777}, {runner, 0755}, {runner, 01775}};
    return {{root_user, 01777}, {runner, 0755}, {eve, 01775}};
}

std::vector<person> some_owners(const person& runner, const person&)
{
    if (!as_root())
        return {runner};
    return {runner, ann};
}

std::vector<std::pair<person, unsigned>> own_folder(const person& runner)
{
    return {{runner, 0755}};
}

std::vector<person> only_the_runner(const person& runner, const person&)
{
    return {runner};
}

std::vector<standing> without_devices_unless(bool devices, std::vector<standing> standings)
{
    if (!devices)
        standings.erase(std::find(standings.begin(), standings.end(), standing::device));
    return standings;
}

std::string read_what_is_there(int reader)
{
    std::string got;
    char piece[4096];
    for (ssize_t size; (size = ::read(reader, piece, sizeof piece)) > 0;)
        got.append(piece, static_cast<std::size_t>(size));
    return got;
}

// Where the cases of one test run: the file system under test, and another for links to lead to.
struct places {
    std::string base;  // a folder on the file system under test
    file_system_traits file_system;
    std::string other_base;  // a folder on another file system, "" when there is none
    file_system_traits other_file_system;
};

std::string shown_name(const std::string& name)
{
    std::string shown;
    std::size_t start = 0;
    for (std::size_t slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        shown += part.size() > 24 ? part.substr(0, 8) + "...(" + std::to_string(part.size()) + " bytes)" : part;
        if (slash != std::string::npos)
            shown += "/";
    }
    return shown;
}

std::string shown_bytes(const std::string& bytes)
{
    std::ostringstream shown;
    shown << '"';
    for (std::size_t i = 0; i < bytes.size() && i < 48; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            shown << bytes[i];
        else
            shown << "\\x" << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 15];
    }
    shown << '"';
    if (bytes.size() > 48) {
        std::uint64_t hash = 14695981039346656037u;  // FNV-1a: two long contents that differ show apart
        for (const char byte : bytes)
            hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
        shown << "... (" << bytes.size() << " bytes, " << std::hex << hash << std::dec << ")";
    }
    return shown.str();
}

// An outcome as lines of text, one name to a line: what is compared, and what a difference
// shows. The console's bytes as written, and the run's standard error, come apart.
std::string shown_outcome(const outcome& o, const std::map<char, root_place>& roots, const std::string& console,
                          const std::string& error_output, int signal)
{
    std::ostringstream text;
    text << "status " << o.status << "\n";
    if (signal != 0)
        text << "ended by signal " << signal << "\n";
    text << "console " << shown_bytes(console) << "\n";
    if (!error_output.empty())
        text << "error output " << shown_bytes(error_output) << "\n";
    if (!o.delivered.empty())
        text << "its reader got " << shown_bytes(o.delivered) << "\n";
    if (o.waits_for_reader)
        text << "waited for a reader\n";
    for (const auto& [name, n] : o.after) {
        text << shown_name(name) << ": ";
        const char* kinds[] = {"folder", "file", "link", "FIFO", "device"};
        text << kinds[static_cast<int>(n.kind)];
        if (n.kind != node_kind::link)
            text << " " << std::oct << n.mode << std::dec;
        text << " " << n.uid << ":" << n.gid;
        if (n.kind != node_kind::folder && n.kind != node_kind::link && roots.at(name[0]).file_system.stable_inodes)
            text << (n.identity == 0 ? " new" : " #" + std::to_string(n.identity));
        if (n.kind == node_kind::link)
            text << " -> " << shown_name(n.content);
        if (n.kind == node_kind::file || (n.kind != node_kind::link && !n.content.empty()))
            text << " " << shown_bytes(n.content);
        if (!n.access_list.empty())
            text << " access list " << n.access_list;
        text << "\n";
    }
    return text.str();
}

// The scene of a case, in roots whose places `s` holds: its names, the program's arguments,
// who runs it; the input's bytes from `seed`. Returns the output's name.
std::string lay_scene(const model_case& c, scene& s, std::uint32_t seed)
{
    const bool root = as_root();
    const person admin = root ? root_user : myself();
    const unsigned folder_group = root ? team : c.folder_owner.gid;
    names& n = s.before;
    int identities = 0;
    const auto folder = [&](const std::string& name, const person& owner, unsigned group, unsigned mode) {
        n[name] = {node_kind::folder, owner.uid, group, mode, "", ++identities, ""};
    };
    const auto file = [&](const std::string& name, const person& owner, unsigned mode, const std::string& content) {
        n[name] = {node_kind::file, owner.uid, owner.gid, mode, content, ++identities, ""};
    };
    folder("A/here", c.folder_owner, folder_group, c.folder_mode);
    folder("A/elsewhere", admin, admin.gid, 0777);
    if (s.roots.count('B') != 0)
        folder("B/elsewhere", admin, admin.gid, 0777);

    // The input, the runner's; its bytes differ from case to case.
    const std::string bytes = as_text(random_bytes(seed % 47, seed));
    std::string input;
    std::string output;
    const bool planted = c.what == standing::planted_folder;
    if (c.which == program::converter) {
        input = planted                                     ? "sub/x.bin"
                : c.length == name_length::short_names      ? "x.bin"
                : c.length == name_length::component_of_255 ? std::string(243, 'n')
                                                            : deep_name("d", 4095 - 12);
        output = "tolpurk_" + input + ".txt";
        s.arguments = {input};
    } else {
        input = "text.txt";
        output = planted                                     ? "sub/back.bin"
                 : c.length == name_length::short_names      ? "back.bin"
                 : c.length == name_length::component_of_255 ? std::string(255, 'b')
                                                             : deep_name("e", 4095);
        s.arguments = {input, output};
        s.decoded_bytes = bytes;
    }
    for (const std::string& name : {input, output})
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folder("A/here/" + name.substr(0, slash), c.runner, c.runner.gid, 0755);
    const std::string input_name = "A/here/" + input;
    file(input_name, c.runner, c.input_mode,
         c.which == program::converter ? bytes : declaration_of_bytes(bytes));
    if (c.input_access_list)
        n[input_name].access_list = access_list_naming_dee;
    const std::string output_name = "A/here/" + output;
    const std::string beside = output_name.substr(0, output_name.rfind('/') + 1);

    const std::string earlier = "an earlier output of " + c.owner.name + "\n";
    const auto link = [&](const std::string& name, const std::string& text) {
        n[name] = {node_kind::link, c.owner.uid, c.owner.gid, 0777, text, ++identities, ""};
    };
    const auto chain = [&](int links) {
        link(output_name, "chain-1");
        for (int i = 1; i < links - 1; ++i)
            link(beside + "chain-" + std::to_string(i), "chain-" + std::to_string(i + 1));
        link(beside + "chain-" + std::to_string(links - 1), "target.txt");
        file(beside + "target.txt", c.owner, c.mode, earlier);
    };
    const std::string here_path = s.roots.at('A').path + "/here/";
    switch (c.what) {
    case standing::nothing:
        break;
    case standing::file:
        file(output_name, c.owner, c.mode, earlier);
        break;
    case standing::link_here:
        link(output_name, "target.txt");
        file(beside + "target.txt", c.owner, c.mode, earlier);
        break;
    case standing::link_here_absolute:
        link(output_name, here_path + "target.txt");
        file("A/here/target.txt", c.owner, c.mode, earlier);
        break;
    case standing::link_elsewhere:
        link(output_name, "../elsewhere/target.txt");
        file("A/elsewhere/target.txt", c.owner, c.mode, earlier);
        break;
    case standing::link_elsewhere_absolute:
        link(output_name, s.roots.at('A').path + "/elsewhere/target.txt");
        file("A/elsewhere/target.txt", c.owner, c.mode, earlier);
        break;
    case standing::link_other_file_system:
        link(output_name, s.roots.at('B').path + "/elsewhere/target.txt");
        file("B/elsewhere/target.txt", c.owner, c.mode, earlier);
        break;
    case standing::link_to_input:
        link(output_name, input);
        break;
    case standing::dangling_link:
        link(output_name, "target.txt");
        break;
    case standing::chain_of_40:
        chain(40);
        break;
    case standing::chain_of_41:
        chain(41);
        break;
    case standing::hard_link_elsewhere:
        file(output_name, c.owner, c.mode, earlier);
        n["A/elsewhere/partner.txt"] = n[output_name];
        break;
    case standing::hard_link_to_input:
        n[output_name] = n[input_name];
        break;
    case standing::hard_link_of_a_link:
        link(output_name, "../elsewhere/target.txt");
        n["A/elsewhere/partner"] = n[output_name];
        file("A/elsewhere/target.txt", c.owner, c.mode, earlier);
        break;
    case standing::file_with_access_list:
        file(output_name, c.owner, c.mode, earlier);
        n[output_name].access_list = access_list_naming_dee;
        break;
    case standing::planted_folder:
        folder(beside.substr(0, beside.size() - 1), c.owner, c.owner.gid, 0777);
        file(output_name, c.owner, c.mode, earlier);
        break;
    case standing::fifo:
    case standing::fifo_without_reader:
        n[output_name] = {node_kind::fifo, c.owner.uid, c.owner.gid, c.mode, "", ++identities, ""};
        break;
    case standing::device:
        n[output_name] = {node_kind::device, c.owner.uid, c.owner.gid, c.mode, "", ++identities, ""};
        break;
    case standing::folder:
        folder(output_name, c.owner, c.owner.gid, c.mode);
        break;
    }
    // Where there are no permission bits, every name shows what the file system gives.
    for (auto& [name, each] : n) {
        const file_system_traits& file_system = s.roots.at(name[0]).file_system;
        if (file_system.permission_bits)
            continue;
        each.mode = each.kind == node_kind::folder ? file_system.folder_mode : file_system.file_mode;
        each.uid = file_system.owner_uid;
        each.gid = file_system.owner_gid;
    }
    s.which = c.which;
    s.run_folder = "A/here";
    s.runner = c.runner;
    s.umask = current_umask();
    s.fifo_has_reader = c.what == standing::fifo;
    return output_name;
}

// The lines of one text that the other lacks: "-" what the model says, "+" what was seen.
std::string difference(const std::string& expected, const std::string& seen)
{
    const auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            split.push_back(line);
        return split;
    };
    const std::vector<std::string> said = lines(expected);
    const std::vector<std::string> found = lines(seen);
    std::string shown;
    for (const std::string& line : said)
        shown += (std::find(found.begin(), found.end(), line) == found.end() ? "  - " : "    ") + line + "\n";
    for (const std::string& line : found)
        if (std::find(said.begin(), said.end(), line) == said.end())
            shown += "  + " + line + "\n";
    return shown;
}

// Whether the file system of `folder` (the temporary folder's when "") keeps POSIX access
// lists, tried on a file of its own.
bool keeps_access_lists(const std::string& folder)
{
    const temp_directory probe(folder);
    const std::string file = probe.path + "/probe";
    write_file(file, "");
    // The list setfacl gives a file of mode 0644 when it names user 65531, with read.
    const unsigned char list[] = {2, 0, 0, 0, 1, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 4, 0, 0xFB, 0xFF, 0, 0,
                                  4, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0x20, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    return ::setxattr(file.c_str(), "system.posix_acl_access", list, sizeof list, 0) == 0;
}

// The device a device at the output name is: /dev/null's number, which takes every write.
const dev_t null_device = ::makedev(1, 3);

// Runs generated cases, each in fresh folders, and counts those that differ from the model:
// the first few with their difference, the rest in the sum.
class model_check {
public:
    explicit model_check(const places& where) : where(where), access_lists(keeps_access_lists(where.base))
    {
        converter = program_for_anyone(programs);
        decoder = program_for_anyone(programs, decoder_under_test());
    }

    // Under the sanitizers, whose programs start some twenty times slower, the first case of
    // each kind of what stands at the name and every 11th after it; the whole product runs
    // without them.
    void run(const std::vector<model_case>& cases)
    {
        std::map<standing, int> of_each_kind;
        for (const model_case& c : cases)
            if (!sanitized_build || of_each_kind[c.what]++ % 11 == 0)
                run(c);
    }

    void run(const model_case& c)
    {
        if ((needs_other_file_system(c.what) && where.other_base.empty()) || (c.needs_access_lists() && !access_lists))
            return;
        const std::string description = c.description() + " on " + where.file_system.name;
        SCOPED_TRACE(description);
        ++ran;
        if (!c.runner.is_root())
            ++ran_as_users;
        try {
            check(c, description);
        } catch (const std::exception& failed) {
            ADD_FAILURE() << "the case could not be laid out or looked at: " << failed.what();
        }
    }

    // One line for the log, and a failure that sums up the cases not shown.
    void sum_up(const std::string& what)
    {
        std::cout << "[ model    ] " << what << ": " << ran << " cases, " << ran_as_users << " of them by users other than root; "
                  << succeeding << " must succeed" << (as_root() ? "" : "; without root, only this user's own files and folders, no devices")
                  << (access_lists ? "" : "; no access lists there") << "\n";
        if (differing.size() <= shown_at_most)
            return;
        std::ostringstream all;
        for (const std::string& description : differing)
            all << "  " << description << "\n";
        ADD_FAILURE() << differing.size() << " cases differ from the model; the first " << shown_at_most
                      << " are shown above, and these are all:\n" << all.str();
    }

private:
    static constexpr std::size_t shown_at_most = 10;

    root_place root_on(const std::string& path, const file_system_traits& file_system) const
    {
        // Every user must reach the scene; a file system without permission bits takes no mode.
        ::chmod(path.c_str(), 0755);
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real) == nullptr)
            throw std::runtime_error("cannot find where " + path + " is");
        return {real, file_system};
    }

    void check(const model_case& c, const std::string& description)
    {
        const temp_directory here_root(where.base);
        std::unique_ptr<temp_directory> other_root;
        scene s;
        s.roots['A'] = root_on(here_root.path, where.file_system);
        if (needs_other_file_system(c.what)) {
            other_root = std::make_unique<temp_directory>(where.other_base);
            s.roots['B'] = root_on(other_root->path, where.other_file_system);
        }
        const std::string output_name = lay_scene(c, s, ++case_number);
        const inode_identities identities = lay_out(s.roots, s.before, null_device);
        const outcome expected = expected_outcome(s);
        if (expected.status == 0)
            ++succeeding;

        const std::string output_path = s.roots.at('A').path + output_name.substr(1);
        int reader = -1;
        if (c.what == standing::fifo)
            reader = ::open(output_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        run_options options;
        if (as_root()) {
            options.user = c.runner.uid;
            options.extra_groups = c.runner.more_groups;
        }
        options.program = c.which == program::converter ? converter : decoder;
        options.seconds_allowed = 20;
        started_program started =
            start_program(s.roots.at('A').path + s.run_folder.substr(1), s.arguments, options);
        outcome seen;
        if (c.what == standing::fifo_without_reader) {
            // The model says how long to wait, not what is seen: a run that must wait is given a
            // reader once it has waited a moment; one that must not is given one only if it
            // is still there after seconds.
            seen.waits_for_reader = !ends_within(started, expected.waits_for_reader ? 20 : 5000);
            if (seen.waits_for_reader)
                reader = ::open(output_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        const program_result result = finish_program(started);
        if (reader >= 0) {
            seen.delivered = read_what_is_there(reader);
            ::close(reader);
        }
        seen.status = result.status;
        seen.after = look_at(s.roots, identities);
        const std::string expected_text =
            shown_outcome(expected, s.roots, expected.line.empty() ? "" : console_line(expected.line), "", 0);
        const std::string seen_text = shown_outcome(seen, s.roots, result.out, result.err, result.signal);
        if (expected_text == seen_text)
            return;
        differing.push_back(description);
        if (differing.size() <= shown_at_most)
            ADD_FAILURE() << description << ", differs from the model:\n" << difference(expected_text, seen_text);
    }

    const places& where;
    const bool access_lists;  // the file system under test keeps them
    temp_directory programs;
    std::string converter;
    std::string decoder;
    std::uint32_t case_number = 0;
    int ran = 0;
    int ran_as_users = 0;
    int succeeding = 0;
    std::vector<std::string> differing;
};

const char* const not_for_windows = "the model is of Linux's owners, modes and links; Windows' own are tried under Wine";

file_system_traits ordinary(const std::string& name)
{
    file_system_traits traits;
    traits.name = name;
    return traits;
}

std::vector<person> runners_here()
{
    return as_root() ? every_runner : std::vector<person>{myself()};
}

std::vector<person> long_name_runners()
{
    return as_root() ? std::vector<person>{root_user, ann} : runners_here();
}

std::string temporary_folder()
{
    const char* chosen = std::getenv("TMPDIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
}

bool is_tmpfs_of_its_own(const std::string& folder)
{
    struct statfs about {};
    struct stat status {};
    struct stat temporary {};
    return ::statfs(folder.c_str(), &about) == 0 && about.f_type == TMPFS_MAGIC && ::stat(folder.c_str(), &status) == 0 &&
           ::stat(temporary_folder().c_str(), &temporary) == 0 && status.st_dev != temporary.st_dev;
}

// The temporary folder's file system, with a tmpfs beside it for links to lead to: one
// mounted as root; /dev/shm otherwise, when it is a tmpfs of its own.
struct temporary_folder_places {
    temporary_folder_places()
    {
        where.file_system = ordinary("the temporary folder's file system");
        where.other_file_system = ordinary("tmpfs");
        if (as_root()) {
            mount = std::make_unique<mounted_file_system>(file_system::tmpfs);
            if (mount->mounted)
                where.other_base = mount->point;
            else
                ADD_FAILURE() << mount->error;
        } else if (is_tmpfs_of_its_own("/dev/shm")) {
            where.other_base = "/dev/shm";
        } else {
            std::cout << "[ model    ] no tmpfs of its own at /dev/shm: no link to another file system tried\n";
        }
    }
    std::unique_ptr<mounted_file_system> mount;
    places where;
};

TEST(OutputModel, ConverterInTheTemporaryFolder)
{
    if (testing_windows_program())
        GTEST_SKIP() << not_for_windows;
    // The full product of what stands at the output name, who owns it, who owns the folder and
    // its bits, the earlier output's mode and who runs the program; then the names at the
    // system's limits.
    const temporary_folder_places temporary;
    model_check check(temporary.where);
    check.run(generate({program::converter, runners_here(), every_folder, without_devices_unless(as_root(), every_standing), every_owner, true}));
    check.run(long_name_cases(program::converter, long_name_runners()));
    check.sum_up("the converter in the temporary folder");
}

TEST(OutputModel, DecoderInTheTemporaryFolder)
{
    if (testing_windows_program())
        GTEST_SKIP() << not_for_windows;
    // The same product for a new output; the mode of what stands at its name does not matter
    // to a program that never replaces it.
    const temporary_folder_places temporary;
    model_check check(temporary.where);
    check.run(generate({program::decoder, runners_here(), every_folder, without_devices_unless(as_root(), decoder_standings),
                        own_and_a_strangers, false}));
    check.run(long_name_cases(program::decoder, long_name_runners()));
    check.sum_up("the decoder in the temporary folder");
}

// A covering subset of the product, for both programs, on a file system other than the
// temporary folder's, which is then the one links lead to.
void check_on(places where, bool devices, const person& user)
{
    where.other_base = temporary_folder();
    where.other_file_system = ordinary("the temporary folder's file system");
    const std::vector<person> runners = as_root() ? std::vector<person>{root_user, user} : runners_here();
    model_check check(where);
    for (const program which : {program::converter, program::decoder}) {
        const bool converter = which == program::converter;
        check.run(generate({which, runners, some_folders,
                            without_devices_unless(devices, converter ? every_standing : decoder_standings), some_owners,
                            converter}));
        check.run(long_name_cases(which, long_name_runners()));
    }
    check.sum_up("both programs on " + where.file_system.name);
}

TEST(OutputModel, BothProgramsOnATmpfs)
{
    if (testing_windows_program())
        GTEST_SKIP() << not_for_windows;
    places where;
    where.file_system = ordinary("a tmpfs");
    std::unique_ptr<mounted_file_system> mount;
    if (as_root()) {
        mount = std::make_unique<mounted_file_system>(file_system::tmpfs);
        ASSERT_TRUE(mount->mounted) << mount->error;
        where.base = mount->point;
    } else if (is_tmpfs_of_its_own("/dev/shm")) {
        where.base = "/dev/shm";
    } else {
        GTEST_SKIP() << "needs root to mount a tmpfs, or /dev/shm in memory";
    }
    check_on(where, as_root(), dee);
}

// Whether two names of one file show one inode number there, tried on names of its own.
bool hard_links_show_one_inode(const std::string& point)
{
    const std::string file = point + "/probe", other_name = point + "/probe link";
    write_file(file, "");
    struct stat file_status {};
    struct stat link_status {};
    if (::link(file.c_str(), other_name.c_str()) != 0 || ::stat(file.c_str(), &file_status) != 0 ||
        ::stat(other_name.c_str(), &link_status) != 0)
        throw std::runtime_error("cannot probe hard links on " + point);
    ::unlink(file.c_str());
    ::unlink(other_name.c_str());
    return file_status.st_ino == link_status.st_ino;
}

TEST(OutputModel, BothProgramsOnAnExt4WithoutUnnamedFiles)
{
    if (testing_windows_program())
        GTEST_SKIP() << not_for_windows;
    if (const std::string missing = mount_missing(file_system::fuse2fs); !missing.empty())
        GTEST_SKIP() << missing;
    // fuse2fs: owners, modes, links, FIFOs and devices as on any disk, but no file without a
    // name, so that the temporary file is named from the start. It sees only the primary
    // group of whoever calls it (a folder that a further group may write is closed to them,
    // and a file's setgid bit is theirs to keep only in that group), so the user here has
    // one group.
    const mounted_file_system mount(file_system::fuse2fs);
    ASSERT_TRUE(mount.mounted) << mount.error;
    places where;
    where.base = mount.point;
    where.file_system = ordinary("an ext4 through fuse2fs");
    where.file_system.stable_inodes = hard_links_show_one_inode(mount.point);
    check_on(where, true, bob);
}

// What a USB stick's file system shows every file and folder, and whether it renames a file
// over another, tried on names of its own.
file_system_traits usb_stick_traits(const std::string& point, file_system kind)
{
    file_system_traits traits;
    traits.name = std::string(kind == file_system::exfat_fuse ? "exFAT" : "FAT") + " through " + file_system_name(kind);
    traits.permission_bits = false;
    traits.stable_inodes = false;
    const std::string file = point + "/probe";
    const std::string folder = point + "/probed folder";
    write_file(file, "");
    write_file(point + "/probed", "");
    struct stat file_status {};
    struct stat folder_status {};
    if (::mkdir(folder.c_str(), 0755) != 0 || ::stat(file.c_str(), &file_status) != 0 ||
        ::stat(folder.c_str(), &folder_status) != 0)
        throw std::runtime_error("cannot probe " + traits.name);
    traits.renames_over = ::rename(file.c_str(), (point + "/probed").c_str()) == 0;
    for (const std::string& name : {file, point + "/probed"})
        ::unlink(name.c_str());
    ::rmdir(folder.c_str());
    traits.file_mode = file_status.st_mode & 07777;
    traits.folder_mode = folder_status.st_mode & 07777;
    traits.owner_uid = file_status.st_uid;
    traits.owner_gid = file_status.st_gid;
    return traits;
}

TEST(OutputModel, BothProgramsOnUsbSticks)
{
    if (testing_windows_program())
        GTEST_SKIP() << not_for_windows;
    if (const std::string missing = usb_sticks_missing(); !missing.empty())
        GTEST_SKIP() << missing;
    // FAT and exFAT through FUSE hold no links, FIFOs or devices, and no owners or permission
    // bits of their own: what stands at the name is nothing, a file or a folder, whoever runs.
    for (const file_system kind : {file_system::fusefat, file_system::exfat_fuse}) {
        const mounted_file_system mount(kind);
        if (!mount.mounted) {
            ADD_FAILURE() << file_system_name(kind) << ": " << mount.error;
            continue;
        }
        places where;
        where.base = mount.point;
        where.file_system = usb_stick_traits(mount.point, kind);
        const std::vector<person> runners = {root_user, bob};
        where.other_base = temporary_folder();
        model_check check(where);
        for (const program which : {program::converter, program::decoder}) {
            check.run(generate({which, runners, own_folder, {standing::nothing, standing::file, standing::folder},
                                only_the_runner, false}));
            // fusefat stops, its mount gone, at a name past about 4,000 bytes.
            check.run(long_name_cases(which, runners, false,
                                      kind == file_system::fusefat
                                          ? std::vector<name_length>{name_length::component_of_255}
                                          : std::vector<name_length>{name_length::component_of_255,
                                                                     name_length::whole_of_4095}));
        }
        check.sum_up("both programs on " + where.file_system.name);
    }
}

TEST(OutputModel, SaysWhatTheTextsSay)
{
    // The model itself, held to sentences of the README, the man pages and the reports that
    // asked for it, so that it is not later bent to fit a program.
    const struct {
        const char* text;
        model_case c;
        int status;
        std::string written;  // the name that gets the output, "" for none
        unsigned mode, uid, gid;
    } promises[] = {
        {"a replaced output keeps its permission bits and, run as root, its owner and group",
         case_of(program::converter, standing::file, root_user, root_user, 0777, ann, 04755), 0,
         "A/here/tolpurk_x.bin.txt", 04755, ann.uid, ann.gid},
        {"where the owner or the group cannot be kept, the setuid and setgid bits are not carried over",
         case_of(program::converter, standing::file, bob, root_user, 0777, ann, 06777), 0, "A/here/tolpurk_x.bin.txt",
         0777, bob.uid, bob.gid},
        {"an ordinary user replacing another's 6775 output does not get a setuid file of his own",
         case_of(program::converter, standing::file, cid, root_user, 0777, ann, 06775), 0, "A/here/tolpurk_x.bin.txt",
         02775, cid.uid, ann.gid},
        {"run as root, only root's own links are followed",
         case_of(program::converter, standing::link_elsewhere, root_user, eve, 01777, eve, 0666), 1, "", 0, 0, 0},
        {"in a shared folder, a link is followed if it belongs to the folder's owner",
         case_of(program::converter, standing::link_elsewhere, bob, root_user, 01777, root_user, 0666), 0,
         "A/elsewhere/target.txt", 0666, bob.uid, bob.gid},
        {"in a shared folder, someone else's earlier output is never replaced, by root either",
         case_of(program::converter, standing::file, root_user, eve, 01777, ann, 0666), 1, "", 0, 0, 0},
        {"a read-only earlier output is not replaced, by root either",
         case_of(program::converter, standing::file, root_user, root_user, 0755, root_user, 0444), 1, "", 0, 0, 0},
        {"the kernel follows at most 40 links",
         case_of(program::converter, standing::chain_of_41, bob, bob, 0755, bob, 0666), 1, "", 0, 0, 0},
        {"a FIFO that no one reads makes the run wait for a reader",
         case_of(program::converter, standing::fifo_without_reader, bob, bob, 0755, bob, 0666), 0, "", 0, 0, 0},
        {"the decoder's output is never written through a link",
         case_of(program::decoder, standing::dangling_link, root_user, root_user, 0755, root_user, 0666), 1, "", 0,
         0, 0},
        {"in a shared folder, an earlier output with a second name is never replaced, by root either",
         case_of(program::converter, standing::hard_link_elsewhere, root_user, root_user, 01777, root_user, 0666), 1,
         "", 0, 0, 0},
        {"a sticky folder that a group may write is a shared folder",
         case_of(program::converter, standing::file, root_user, eve, 01775, ann, 0666), 1, "", 0, 0, 0},
        {"in a shared folder, a folder is entered only if it is the runner's or the folder owner's",
         case_of(program::converter, standing::planted_folder, root_user, root_user, 01777, ann, 0666), 1, "", 0, 0, 0},
        {"a link with a second name is never followed",
         case_of(program::converter, standing::hard_link_of_a_link, bob, bob, 0755, bob, 0666), 1, "", 0, 0, 0},
        {"a replaced output keeps its access list",
         case_of(program::converter, standing::file_with_access_list, root_user, root_user, 0755, ann, 0660), 0,
         "A/here/tolpurk_x.bin.txt", 0660, ann.uid, ann.gid},
        {"a new output grants no one more than the input's access list",
         with_input_access_list(case_of(program::converter, standing::nothing, root_user, root_user, 0755, root_user, 0)),
         0, "A/here/tolpurk_x.bin.txt", 0600, 0, 0},
    };
    for (const auto& promise : promises) {
        SCOPED_TRACE(promise.text);
        scene s;
        s.roots['A'] = {"/scene/a", ordinary("a file system")};
        lay_scene(promise.c, s, 1);
        const outcome o = expected_outcome(s);
        EXPECT_EQ(o.status, promise.status);
        EXPECT_EQ(o.waits_for_reader, promise.c.what == standing::fifo_without_reader);
        if (promise.status == 1) {
            EXPECT_EQ(o.after.size(), s.before.size());
            continue;
        }
        if (promise.written.empty())
            continue;
        const auto written = o.after.find(promise.written);
        if (written == o.after.end()) {
            ADD_FAILURE() << "nothing written at " << promise.written;
            continue;
        }
        EXPECT_EQ(written->second.identity, 0) << "a new file";
        EXPECT_EQ(written->second.mode, promise.mode);
        EXPECT_EQ(written->second.uid, promise.uid);
        EXPECT_EQ(written->second.gid, promise.gid);
        EXPECT_EQ(written->second.access_list,
                  promise.c.what == standing::file_with_access_list ? access_list_naming_dee : "");
        EXPECT_EQ(written->second.content, declaration_of_bytes(s.before.at("A/here/x.bin").content));
    }
    // The README's own example, and the length it gives for any input.
    EXPECT_EQ(declaration_of_bytes("ABC"), "code_binaire_texte est une cha\xEEne=...\r\n\"41,42,43\"\r\n\r\n");
    EXPECT_EQ(declaration_of_bytes("").size(), 45u);
    for (const std::size_t n : {1u, 19u, 20u, 21u, 40u, 41u})
        EXPECT_EQ(declaration_of_bytes(std::string(n, 'x')).size(), 44 + 3 * n + 8 * (n / 20)) << n << " bytes";
}

}  // namespace
