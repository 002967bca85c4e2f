// Test support: starting the real binaries and small host file chores.
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Starts programs with fork and execv and collects their output, with the host chores around that:
// temporary folders, whole files and searches of /proc. run_program() writes the input first, then
// drains both outputs together until they close or time runs out, and collects the exit status
// last. The searches see /proc as it is at one moment, so runs_on() repeats them while it waits.
// Tokens tie the two halves together: a test puts one on a command line and later looks for it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& input, int timeout_s) {
    ProgramResult result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // The result still has status -1 and pid -1 here, which tells that nothing was started.
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own, so that the kill at the time limit also reaches what the
        // program started.
        setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A copy of the input's write end left open here would keep the program from ever seeing
        // the end of its input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // _exit leaves without flushing the output buffers copied from the test program. 126
        // stands for a folder that cannot be entered, 127 for a program that cannot be started.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    result.pid = pid;
    // The parent gives up the child's ends; with its own write ends open, the reads below would
    // never meet the end of the output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Small inputs only: the pipe holds them whole.
    if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
    close(in_pipe[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    // Ends when both outputs are closed, not when the program exits: a background process that
    // inherited them holds the loop until the time limit.
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // The minus sign addresses the whole group.
            kill(-pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // On a timeout or an interruption the time left is worked out afresh.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can arrive with data still in the pipe, so reading goes on until read()
            // returns nothing. A closed output has fd -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by SIGKILL gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string start_binary() { return std::string(TEST_BINARY_DIR) + "/start"; }
std::string mkkit_binary() { return std::string(TEST_BINARY_DIR) + "/mkkit"; }
std::string kitdump_binary() { return std::string(TEST_BINARY_DIR) + "/kitdump"; }

std::string make_temp_dir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zel-" + tag + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own end
    // mark.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) return "";
    return buf.data();
}

// Each entry gets its owner rights before the iterator steps into it, so a closed folder can be
// opened in turn.
void remove_tree_host(const std::string& dir) {
    std::error_code ec;
    // Read-only files and directories must not keep a test folder alive.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    std::filesystem::remove_all(dir, ec);
}

// A file that cannot be opened reads as empty, which processes_with() relies on when a process
// ends during the search. Reading to the end also suits /proc files, whose reported size is 0.
std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_host_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool host_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The text must hold bare LFs: an existing CR LF would become CR CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<int> processes_with(const std::string& token) {
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_host_file(entry.path().string() + "/cmdline");
        std::string stat = read_host_file(entry.path().string() + "/stat");
        // The state letter stands two places after the name's closing parenthesis. The last one is
        // sought because a name may hold parentheses itself, as in "12 (a) b) Z".
        std::size_t paren = stat.rfind(')');
        bool zombie = paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
        if (!zombie && cmdline.find(token) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

int process_of_program(const std::string& path) {
    std::error_code ec;
    // The exe links hold resolved paths, so the path is resolved before comparing.
    std::string exe = std::filesystem::canonical(path, ec).string();
    if (ec) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Kept apart from ec: a process that has ended or whose link may not be read is just
        // passed over.
        std::error_code link_ec;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
        if (!link_ec && target.string() == exe) return std::stoi(name);
    }
    return -1;
}

bool runs_on(const std::string& token) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!processes_with(token).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> left = processes_with(token);
    // Every process found is killed, so the token must be one that no other command line holds.
    for (int pid : left) kill(pid, SIGKILL);
    return !left.empty();
}

// The process id separates test programs running side by side, the clock separates calls within
// one: 30, process 4321 and a remainder of 123456789 give "30.4321123456789".
std::string sleep_token(int whole) {
    return std::to_string(whole) + "." + std::to_string(getpid()) +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000);
}
