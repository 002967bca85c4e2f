// Test support: the persistence model of crash_states.h over the recorded
// calls, and the state it leaves written back onto the drives.
#include "tests/support/crash_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Placeholder times for what the run made without ever setting its time:
// the same in every state written, so states compare.
constexpr int64_t kUnknownTime = 1234567890LL * 1000000000LL;

// Walks depth first and gives each file or folder one node, reached by name ("0/ZELVO/A") and by
// inode number. Whatever is neither a regular file nor a folder is left out of the tree, symbolic
// links included, since lstat does not follow them.
void scan(CrashTree* t, const std::string& path, const std::string& name) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
    auto known = t->inodes.find(static_cast<uint64_t>(st.st_ino));
    if (known != t->inodes.end() && !S_ISDIR(st.st_mode)) {
        t->names[name] = known->second;  // a second name of one file
        return;
    }
    CrashNode n;
    n.directory = S_ISDIR(st.st_mode);
    n.mode = st.st_mode & 07777;
    n.times_known = true;
    n.atime_ns = static_cast<int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
    n.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    char value[256];
    // An absent attribute gives -1 and leaves no entry; an empty one gives 0 and is kept as an
    // empty value.
    ssize_t v = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (v >= 0) n.xattrs["user.DOSATTRIB"].assign(value, static_cast<std::size_t>(v));
    // What is there before the run counts as already on disk, so a cut before the first flush
    // still finds it whole.
    if (!n.directory) n.current = n.durable = read_host_file(path);
    t->nodes.push_back(n);
    t->names[name] = t->nodes.size() - 1;
    t->inodes[static_cast<uint64_t>(st.st_ino)] = t->nodes.size() - 1;
    if (n.directory)
        for (const auto& e : fs::directory_iterator(path))
            scan(t, e.path().string(), name + "/" + e.path().filename().string());
}

// The inode goes first because a file written through an open descriptor may have been renamed or
// removed since. The pointer leads into the nodes vector, so it holds only until the next node is
// added.
CrashNode* node_of(CrashTree* t, const CrashOp& op) {
    auto it = t->inodes.find(op.node);
    if (it != t->inodes.end()) return &t->nodes[it->second];
    auto named = t->names.find(op.path);
    return named == t->names.end() ? nullptr : &t->nodes[named->second];
}

// A new file starts with empty durable data: until a flush or a replacing rename, a cut leaves it
// there but empty. Setting the inode entry anew matters when the system reuses the number of a
// removed file, as later calls must then reach the new node.
void make(CrashTree* t, const CrashOp& op, bool directory) {
    CrashNode n;
    n.directory = directory;
    n.mode = op.mode;
    t->nodes.push_back(n);
    t->names[op.path] = t->nodes.size() - 1;
    t->inodes[op.node] = t->nodes.size() - 1;
}

// The slash test keeps "0/AB" from counting as below "0/A"; a path is not below itself.
bool below(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// Only names move; nodes keep their index, so inode lookups stay right. An unknown source changes
// nothing.
void rename_in(CrashTree* t, const CrashOp& op) {
    auto from = t->names.find(op.path);
    if (from == t->names.end()) return;
    std::size_t moved = from->second;
    auto over = t->names.find(op.path2);
    // ext4 writes a file's data out before the rename that puts it over
    // another is committed.
    if (over != t->names.end() && !t->nodes[moved].directory && !t->nodes[over->second].directory)
        t->nodes[moved].durable = t->nodes[moved].current;
    // Names inside a moved folder are put back only after the walk. Moving "0/A" to "0/B", a
    // "0/B/X" inserted during it would be met later and erased as part of the old target.
    std::vector<std::pair<std::string, std::size_t>> inside;
    for (auto it = t->names.begin(); it != t->names.end();) {
        if (below(it->first, op.path)) {
            inside.emplace_back(op.path2 + it->first.substr(op.path.size()), it->second);
            it = t->names.erase(it);
        } else if (it->first == op.path2 || below(it->first, op.path2)) {
            it = t->names.erase(it);
        } else {
            ++it;
        }
    }
    t->names.erase(op.path);
    t->names[op.path2] = moved;
    for (const auto& [name, n] : inside) t->names[name] = n;
}

void apply(CrashTree* t, const CrashOp& op) {
    switch (op.kind) {
    case CrashOp::CREATE: make(t, op, false); break;
    case CrashOp::MKDIR: make(t, op, true); break;
    case CrashOp::WRITE:
        if (CrashNode* n = node_of(t, op)) {
            // Only the current data changes here. Three bytes at offset 5 of a 2-byte file make it
            // 8 bytes long, with zeros at 2 to 4.
            std::size_t end = static_cast<std::size_t>(op.offset) + op.data.size();
            if (n->current.size() < end) n->current.resize(end, '\0');
            n->current.replace(static_cast<std::size_t>(op.offset), op.data.size(), op.data);
        }
        break;
    case CrashOp::TRUNCATE:
        if (CrashNode* n = node_of(t, op)) {
            // A size is metadata: it persists in order.
            n->current.resize(static_cast<std::size_t>(op.offset), '\0');
            n->durable.resize(static_cast<std::size_t>(op.offset), '\0');
        }
        break;
    case CrashOp::RENAME: rename_in(t, op); break;
    case CrashOp::LINK: {
        auto from = t->names.find(op.path);
        if (from != t->names.end()) t->names[op.path2] = from->second;
        break;
    }
    case CrashOp::UNLINK:
        // The node outlives its last name, so later calls on a still open file find it, though no
        // state written shows it.
        for (auto it = t->names.begin(); it != t->names.end();)
            it = it->first == op.path || below(it->first, op.path) ? t->names.erase(it) : std::next(it);
        break;
    case CrashOp::CHMOD:
        if (CrashNode* n = node_of(t, op)) n->mode = op.mode;
        break;
    case CrashOp::SETXATTR:
        if (CrashNode* n = node_of(t, op)) n->xattrs[op.path2] = op.data;
        break;
    case CrashOp::RMXATTR:
        if (CrashNode* n = node_of(t, op)) n->xattrs.erase(op.path2);
        break;
    case CrashOp::TIMES:
        if (CrashNode* n = node_of(t, op)) {
            n->times_known = true;
            n->atime_ns = op.offset;
            n->mtime_ns = op.offset2;
        }
        break;
    case CrashOp::FSYNC:
        if (CrashNode* n = node_of(t, op)) n->durable = n->current;
        break;
    case CrashOp::SYNCFS:
        for (CrashNode& n : t->nodes) n.durable = n.current;
        break;
    }
}

// With two roots, "1/ZELVO/A" becomes the second root plus "/ZELVO/A", and "1" alone the root
// itself.
std::string host_path(const std::vector<std::string>& roots, const std::string& name) {
    std::size_t slash = name.find('/');
    std::size_t root = std::stoul(name.substr(0, slash));
    return roots[root] + (slash == std::string::npos ? "" : name.substr(slash));
}

// The data a power cut leaves of a file.
std::string persisted(const CrashNode& n, CrashModel model, unsigned seed) {
    // Only a pure append can be torn. If durable bytes were overwritten, or nothing was added,
    // both models leave the durable data.
    if (model == CrashModel::ordered || n.current.size() <= n.durable.size() ||
        n.current.compare(0, n.durable.size(), n.durable) != 0)
        return n.durable;
    // At least one appended byte survives, at most all. With 100 bytes durable, 110 current and
    // seed 23, 23 % 10 is 3, so 104 bytes are left.
    std::size_t appended = n.current.size() - n.durable.size();
    return n.current.substr(0, n.durable.size() + 1 + seed % appended);
}

// A folder and every folder in it writable, so that all of it can go.
void writable(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Must come before the listing, which a folder without read permission would refuse.
    chmod(path.c_str(), 0700);
    for (const auto& e : fs::directory_iterator(path)) writable(e.path().string());
}

void set_times(const std::string& path, const CrashNode& n) {
    int64_t a = n.times_known ? n.atime_ns : kUnknownTime, m = n.times_known ? n.mtime_ns : kUnknownTime;
    struct timespec t[2] = {{static_cast<time_t>(a / 1000000000), static_cast<long>(a % 1000000000)},
                            {static_cast<time_t>(m / 1000000000), static_cast<long>(m % 1000000000)}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

CrashTree crash_tree_scan(const std::vector<std::string>& roots) {
    CrashTree t;
    for (std::size_t i = 0; i < roots.size(); ++i) scan(&t, roots[i], std::to_string(i));
    return t;
}

// Takes the calls from `from` up to but not including `to`. Calls cannot be undone, so a caller
// goes through its cuts in rising order and passes the last `to` as the next `from`.
void crash_tree_apply(CrashTree* tree, const std::vector<CrashOp>& ops, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < ops.size(); ++i) apply(tree, ops[i]);
}

// Replaces all the roots hold but keeps the root folders themselves. The tree is not changed, so
// one cut can be written under both models.
std::map<std::size_t, std::string> crash_tree_write(const CrashTree& tree, const std::vector<std::string>& roots,
                                                    CrashModel model, unsigned seed) {
    for (const std::string& root : roots) {
        writable(root);
        for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
    }
    std::map<std::size_t, std::string> written;  // node to the first name it was written under
    std::vector<std::pair<std::string, const CrashNode*>> directories;
    for (const auto& [name, index] : tree.names) {  // a folder before what it holds
        const CrashNode& n = tree.nodes[index];
        std::string path = host_path(roots, name);
        if (n.directory) {
            // Made open to the owner at first, as a recorded read-only mode would stop the files
            // inside from being created.
            if (name.find('/') != std::string::npos) mkdir(path.c_str(), 0700);
            directories.emplace_back(path, &n);
            written.emplace(index, path);
        } else if (written.count(index)) {
            link(written[index].c_str(), path.c_str());
        } else {
            // Adding the index varies the tear from file to file within one state, yet the same
            // cut gives the same state again.
            write_host_file(path, persisted(n, model, seed + static_cast<unsigned>(index)));
            written[index] = path;
        }
        // Goes before the mode is set, because user attributes need write permission on the file.
        for (const auto& [key, value] : n.xattrs) lsetxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0);
        if (!n.directory) {
            chmod(path.c_str(), n.mode);
            set_times(path, n);
        }
    }
    // Folders last, deepest first: their modes, then their times, which
    // what was made in them changed.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        // Going backwards, a parent that loses its search permission no longer blocks the way to
        // its children.
        chmod(it->first.c_str(), it->second->mode);
        set_times(it->first, *it->second);
    }
    return written;
}
