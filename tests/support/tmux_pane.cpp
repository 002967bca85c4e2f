// Test support: a program in a tmux pane.
#include "tests/support/tmux_pane.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/run_program.h"

// Runs a command in a tmux pane and learns of its progress through files in `dir`. start() wraps
// the command in a shell script that records the line settings before and after it and the exit
// status between; ended() and wait_end() watch for those files, and given_back() compares the
// settings once the program is over. Every tmux request goes through tmux() and command_output()
// as shell text, hence the quoting.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string command_output(const std::string& command, int* status) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    // When no shell can be started, *status keeps the caller's value; a shell ended by a signal
    // gives -1.
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One more look after the deadline counts a condition that came true during the last sleep,
    // and a timeout of 0 still checks once.
    return done();
}

bool TmuxPane::available() { return !command_output("command -v tmux").empty(); }

bool TmuxPane::start(const std::string& command, int cols, int rows, const std::string& term,
                     const std::string& env, std::string* why) {
    // The status goes to rc.tmp and is then renamed, so a reader never finds rc half written. The
    // closing sleep keeps the pane open for 300 seconds to be looked at.
    std::string d = shell_quote(dir);
    // The shell lives through a Ctrl+C or Ctrl+\ sent to the pane.
    std::string script = "trap : INT QUIT; stty -g > " + d + "/before; " + env + " TERM=" + term + " " + command +
                         " 2> " + d + "/err; echo $? > " + d + "/rc.tmp; mv " + d + "/rc.tmp " + d +
                         "/rc; stty -g > " + d + "/after; exec sleep 300";
    int status = 0;
    // Quoted twice: the inner quotes keep the script one argument of sh -c, the outer ones keep
    // the whole command one argument of tmux.
    std::string out = tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                               " -s pane " + shell_quote("sh -c " + shell_quote(script)),
                           &status);
    if (why) *why = out;
    return status == 0;
}

void TmuxPane::kill_server() {
    // With an empty name, -L would take the following -f as the socket's name.
    if (!socket.empty()) tmux("kill-server");
}

std::string TmuxPane::tmux(const std::string& args, int* status) const {
    // The empty configuration keeps the user's own tmux settings from changing the results.
    return command_output("tmux -L " + socket + " -f /dev/null " + args + " 2>&1", status);
}

std::string TmuxPane::screen_text() const { return tmux("capture-pane -p -t pane"); }
std::string TmuxPane::screen_escapes() const { return tmux("capture-pane -p -e -t pane"); }

std::string TmuxPane::pane_flag(const std::string& name) const {
    std::string v = tmux("display -p -t pane '#{" + name + "}'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// The arguments pass through a shell, so the caller quotes what is special to it.
void TmuxPane::keys(const std::string& args) const { tmux("send-keys -t pane " + args); }

// rc alone is not enough: the script makes after later, and given_back() reads it.
bool TmuxPane::ended() const { return host_file_exists(dir + "/rc") && host_file_exists(dir + "/after"); }

int TmuxPane::wait_end() const {
    if (!wait_until([&] { return ended(); })) return -1;
    return std::stoi(read_host_file(dir + "/rc"));
}

std::string TmuxPane::given_back() const {
    std::string why;
    if (pane_flag("alternate_on") != "0") why += "still on the alternate screen; ";
    if (pane_flag("cursor_flag") != "1") why += "cursor hidden; ";
    if (read_host_file(dir + "/after") != read_host_file(dir + "/before")) why += "stty settings differ; ";
    return why;
}
