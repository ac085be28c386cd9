// The model: how each program walks to its output, whom it trusts on the way, and what it
// leaves at every name, written from the README and the man pages, not from the programs.
#include "output_model.h"

#include <algorithm>
#include <deque>

bool person::in_group(unsigned group) const
{
    return group == gid || std::find(more_groups.begin(), more_groups.end(), group) != more_groups.end();
}

std::string declaration_of_bytes(const std::string& bytes)
{
    // 20 bytes to a line, each but the input's last followed by a comma; a line that is not the
    // last closes its literal and goes on with +..., so a full last line leaves an empty "".
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "code_binaire_texte est une cha\xEEne=...\r\n\"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
        if (i + 1 < bytes.size())
            text += ',';
        if ((i + 1) % 20 == 0)
            text += "\"+...\r\n\"";
    }
    return text + "\"\r\n\r\n";
}

namespace {

constexpr unsigned may_read = 4, may_write = 2, may_search = 1;
// MODEL CHOICE (the README and the man pages are silent): the programs, which follow links
// themselves, follow as many in one name as the kernel would, 40, and refuse a 41st with the
// not-found line.
constexpr int most_links = 40;

std::string parent_of(const std::string& name)
{
    return name.substr(0, name.rfind('/'));
}

// The entries of an access list as a node spells it: a kind ("user", "group"), the user's or
// group's number ("" for the owning group's own entry), the bits.
struct list_entry {
    std::string kind;
    std::string who;
    unsigned bits = 0;
};

std::vector<list_entry> entries_of(const std::string& list)
{
    std::vector<list_entry> entries;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string entry = list.substr(start, end - start);
        const std::size_t first = entry.find(':'), second = entry.find(':', first + 1);
        const std::string bits = entry.substr(second + 1);
        entries.push_back({entry.substr(0, first), entry.substr(first + 1, second - first - 1),
                           (bits[0] == 'r' ? may_read : 0u) | (bits[1] == 'w' ? may_write : 0u) |
                               (bits[2] == 'x' ? may_search : 0u)});
        start = end + 1;
    }
    return entries;
}

// The permission bits of `n` less what they grant beyond its access list: with a list, the
// group bits show its mask, and the owning group itself gets its own entry, within the mask.
unsigned bits_within_list(const node& n)
{
    for (const list_entry& entry : entries_of(n.access_list))
        if (entry.kind == "group" && entry.who.empty())
            return (n.mode & ~070u) | (n.mode & (entry.bits << 3));
    return n.mode;
}

std::deque<std::string> components(const std::string& name)
{
    std::deque<std::string> parts;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        if (slash > start)
            parts.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Where a name leads: its last component, which may not exist, in a folder that does; or a
// refusal, when a link on the way may not be followed or the way is no way.
struct destination {
    bool refused = false;
    std::string name;
};

class run_model {
public:
    explicit run_model(const scene& before) : s(before), world(before.before) {}

    outcome converter()
    {
        const std::string& input_name = s.arguments.at(0);
        const std::string not_found = "file <" + input_name + "> fichier introuvable !";
        const destination input = walk(input_name, true);
        const node* read = input.refused ? nullptr : find(input.name);
        if (read == nullptr || read->kind != node_kind::file || !may(*read, input.name, may_read))
            return failure(not_found);
        const std::string declaration = declaration_of_bytes(read->content);

        const std::string output_name = "tolpurk_" + input_name + ".txt";
        const destination output = walk(output_name, true);
        if (output.refused)
            return failure(not_found);
        const std::string folder_name = parent_of(output.name);
        const node& folder = world.at(folder_name);
        const node* earlier = find(output.name);
        // MODEL CHOICE (the README and the man pages are silent): a link that leads nowhere
        // gets the output made where it leads, as writing through it would; the link stays.
        if (earlier == nullptr) {
            if (!may(folder, folder_name, may_write | may_search))
                return failure(not_found);
            world[output.name] = new_file(*read, folder_name, declaration);
            return success();
        }
        // The input is known by its inode: where the file system shows a hard link to it as
        // a file of its own, that name is replaced like any other, and the input stays whole.
        const bool is_the_input = output.name == input.name ||
                                  (earlier->identity == read->identity && traits(output.name).stable_inodes);
        if (earlier->kind == node_kind::folder || is_the_input)
            return failure(not_found);
        // In a shared folder, what belongs to neither the runner nor the folder's owner, or has
        // another name, is neither replaced nor written, by root either.
        if (!trusted(output.name))
            return failure(not_found);
        if (earlier->kind == node_kind::fifo || earlier->kind == node_kind::device) {
            // Written in place: no temporary file, so the folder's bits do not matter. MODEL
            // CHOICE (the README and the man pages are silent): one the runner may not write is
            // refused with the not-found line, at once, as "no permission".
            if (!may(*earlier, output.name, may_write))
                return failure(not_found);
            outcome done = success();
            if (earlier->kind == node_kind::fifo) {
                done.delivered = declaration;
                done.waits_for_reader = !s.fifo_has_reader;
            }
            return done;
        }
        if (read_only(*earlier, output.name) || !may(folder, folder_name, may_write | may_search) ||
            !may_replace_in(folder_name, *earlier))
            return failure(not_found);
        if (!traits(output.name).renames_over)
            return failure("file <" + output_name + "> ecriture impossible !");
        world[output.name] = replacement(*earlier, output.name, declaration);
        return success();
    }

    outcome decoder()
    {
        const std::string& text_name = s.arguments.at(0);
        const std::string& output_name = s.arguments.at(1);
        const destination text = walk(text_name, true);
        const node* read = text.refused ? nullptr : find(text.name);
        if (read == nullptr || read->kind != node_kind::file || !may(*read, text.name, may_read))
            return failure("file <" + text_name + "> fichier introuvable !");
        // The output name itself is never followed: whatever stands there is taken.
        const destination output = walk(output_name, false);
        const std::string cannot_write = "file <" + output_name + "> ecriture impossible !";
        if (output.refused)
            return failure(cannot_write);
        // MODEL CHOICE (the README and the man pages are silent): a name that is taken is
        // "existe deja" whatever stands there (a folder, a FIFO, someone else's file in a
        // shared folder) and whether or not the folder could take a new file.
        if (find(output.name) != nullptr)
            return failure("file <" + output_name + "> existe deja !");
        const std::string folder_name = parent_of(output.name);
        const node& folder = world.at(folder_name);
        if (!may(folder, folder_name, may_write | may_search))
            return failure(cannot_write);
        world[output.name] = new_file(*read, folder_name, s.decoded_bytes);
        return success();
    }

private:
    const file_system_traits& traits(const std::string& name) const { return s.roots.at(name[0]).file_system; }

    const node* find(const std::string& name) const
    {
        const auto found = world.find(name);
        return found == world.end() ? nullptr : &found->second;
    }

    // What the system lets the runner do, by the permission bits of the class the runner is
    // in, or by the access list: the owner's bits; a user it names, that entry within the mask
    // (the group bits); in a group it names (the owning group's own entry included), an entry
    // of such a group that grants it all, within the mask; anyone else's bits. Root may do
    // anything; and a file system without permission bits stops no one.
    bool may(const node& what, const std::string& name, unsigned wanted) const
    {
        if (s.runner.is_root() || !traits(name).permission_bits)
            return true;
        if (what.uid == s.runner.uid)
            return (what.mode >> 6 & wanted) == wanted;
        const unsigned mask = what.mode >> 3 & 7;
        const std::vector<list_entry> entries = entries_of(what.access_list);
        for (const list_entry& entry : entries)
            if (entry.kind == "user" && entry.who == std::to_string(s.runner.uid))
                return (entry.bits & mask & wanted) == wanted;
        bool in_a_named_group = entries.empty() && s.runner.in_group(what.gid);
        if (in_a_named_group)
            return (mask & wanted) == wanted;
        for (const list_entry& entry : entries) {
            const unsigned group = entry.who.empty() ? what.gid : static_cast<unsigned>(std::stoul(entry.who));
            if (entry.kind != "group" || !s.runner.in_group(group))
                continue;
            in_a_named_group = true;
            if ((entry.bits & mask & wanted) == wanted)
                return true;
        }
        return !in_a_named_group && (what.mode & wanted) == wanted;
    }

    // A sticky folder that others or a group may write, like /tmp.
    bool shared(const std::string& folder_name) const
    {
        const auto found = world.find(folder_name);
        return traits(folder_name).permission_bits && found != world.end() && (found->second.mode & 01000) != 0 &&
               (found->second.mode & 022) != 0;
    }

    // How many names the file `n` has.
    long names_of(const node& n) const
    {
        if (n.identity == 0)
            return 1;
        return std::count_if(world.begin(), world.end(),
                             [&](const auto& each) { return each.second.identity == n.identity; });
    }

    // Whether what stands at `name` may have been put there for the runner: anything, but in a
    // shared folder only what the runner or the folder's owner owns and, a folder aside, only
    // under one name: anyone may give someone else's file or link a second name there.
    bool trusted(const std::string& name) const
    {
        const std::string folder_name = parent_of(name);
        if (!shared(folder_name))
            return true;
        const node& what = world.at(name);
        return (what.uid == s.runner.uid || what.uid == world.at(folder_name).uid) &&
               (what.kind == node_kind::folder || names_of(what) == 1);
    }

    // A read-only earlier output is not replaced, by root either. MODEL CHOICE (the README does
    // not say what read-only is to root): one that no one may write.
    bool read_only(const node& earlier, const std::string& name) const
    {
        if (!traits(name).permission_bits)
            return false;
        return s.runner.is_root() ? (earlier.mode & 0222) == 0 : !may(earlier, name, may_write);
    }

    // The sticky bit: only the file's owner, the folder's owner and root may replace a file.
    // MODEL CHOICE (the README is silent on a sticky folder that not everyone may write, such
    // as 1775): refused before any work, with the not-found line, as "no permission".
    bool may_replace_in(const std::string& folder_name, const node& earlier) const
    {
        const node& folder = world.at(folder_name);
        if (!traits(folder_name).permission_bits || (folder.mode & 01000) == 0 || s.runner.is_root())
            return true;
        return earlier.uid == s.runner.uid || folder.uid == s.runner.uid;
    }

    // Whether the runner follows the link `name`: root only its own, anywhere; anyone else,
    // in a shared folder, only their own or the folder owner's; no one a link with a second
    // name, which anyone who may write a folder can give another user's link.
    bool may_follow(const std::string& name) const
    {
        const node& link = world.at(name);
        if (names_of(link) > 1 || (s.runner.is_root() && link.uid != 0))
            return false;
        return trusted(name);
    }

    // Follows `typed` from the run's folder one component at a time, every link on the way
    // checked before it is followed; the last one only when `follow_last`.
    destination walk(const std::string& typed, bool follow_last) const
    {
        std::string at = s.run_folder;
        std::deque<std::string> parts = components(typed);
        if (!typed.empty() && typed[0] == '/' && !into_root(typed, at, parts))
            return {true, ""};
        int links = 0;
        while (!parts.empty()) {
            const std::string part = parts.front();
            parts.pop_front();
            const bool last = parts.empty();
            if (part == "." || part == "..") {
                if (part == ".." && at.find('/') != std::string::npos)
                    at = parent_of(at);
                if (last)
                    return {true, ""};  // names a folder, never a file
                continue;
            }
            const auto folder = world.find(at);
            if (folder != world.end() && !may(folder->second, at, may_search))
                return {true, ""};
            const std::string name = at + "/" + part;
            const node* found = find(name);
            if (found == nullptr)
                return {!last, name};
            if (found->kind == node_kind::link && (!last || follow_last)) {
                if (!may_follow(name) || ++links > most_links)
                    return {true, ""};
                std::deque<std::string> leads_to = components(found->content);
                if (!found->content.empty() && found->content[0] == '/' && !into_root(found->content, at, leads_to))
                    return {true, ""};
                parts.insert(parts.begin(), leads_to.begin(), leads_to.end());
                continue;
            }
            if (last)
                return {false, name};
            // A folder in a shared folder is trusted as a link there is.
            if (found->kind != node_kind::folder || !trusted(name))
                return {true, ""};
            at = name;
        }
        return {true, ""};
    }

    // An absolute name made a root's letter and the components under it.
    bool into_root(const std::string& absolute, std::string& at, std::deque<std::string>& parts) const
    {
        for (const auto& [letter, root] : s.roots) {
            if (absolute.compare(0, root.path.size() + 1, root.path + "/") == 0) {
                at = std::string(1, letter);
                parts = components(absolute.substr(root.path.size()));
                return true;
            }
        }
        return false;  // outside the scene: no generated case names such a place
    }

    // A new output: at most the input's read and write bits, less the umask, as cp gives a
    // copy; the runner's, in the group a new file gets in its folder; no access list of its own.
    node new_file(const node& input, const std::string& folder_name, const std::string& content) const
    {
        node made;
        made.kind = node_kind::file;
        made.content = content;
        const file_system_traits& file_system = traits(folder_name);
        if (!file_system.permission_bits) {
            made.mode = file_system.file_mode;
            made.uid = file_system.owner_uid;
            made.gid = file_system.owner_gid;
            return made;
        }
        const node& folder = world.at(folder_name);
        // And no one more than the input's access list grants.
        made.mode = bits_within_list(input) & 0666 & ~s.umask;
        made.uid = s.runner.uid;
        made.gid = (folder.mode & 02000) != 0 ? folder.gid : s.runner.gid;
        return made;
    }

    // The output name gets a new file with the earlier one's bits and access list, and its
    // owner and group where the runner may set them; the setuid bit only with the owner, the
    // setgid bit only with the group. MODEL CHOICE (the README says "permission bits"): the
    // sticky bit is kept with the others.
    node replacement(const node& earlier, const std::string& name, const std::string& content) const
    {
        node made = earlier;
        made.content = content;
        made.identity = 0;
        const file_system_traits& file_system = traits(name);
        if (!file_system.permission_bits)
            return made;
        const bool owner_kept = s.runner.is_root() || earlier.uid == s.runner.uid;
        const bool group_kept = s.runner.is_root() || s.runner.in_group(earlier.gid);
        if (!owner_kept) {
            made.uid = s.runner.uid;
            made.mode &= ~04000u;
        }
        if (!group_kept) {
            made.gid = s.runner.gid;
            made.mode &= ~02000u;
        }
        return made;
    }

    outcome failure(const std::string& line) const
    {
        outcome failed;
        failed.status = 1;
        failed.line = line;
        failed.after = s.before;
        return failed;
    }

    outcome success() const
    {
        outcome done;
        done.after = world;
        return done;
    }

    const scene& s;
    names world;
};

}  // namespace

outcome expected_outcome(const scene& before)
{
    run_model model(before);
    return before.which == program::converter ? model.converter() : model.decoder();
}
