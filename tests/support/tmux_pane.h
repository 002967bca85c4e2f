// A program in a real terminal for tests: one private tmux server with one
// pane of a fixed size, running a command between two `stty -g` records and
// then staying open, so that the terminal can be looked at after the
// program has ended. Keys are typed with send-keys, the pane is read back
// with capture-pane.
#pragma once

#include <functional>
#include <string>

std::string shell_quote(const std::string& s);
// Output of a shell command; its exit status in *status when given.
std::string command_output(const std::string& command, int* status = nullptr);
// Polls `done` every 50 ms until it holds or the time is up.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);

struct TmuxPane {
    std::string dir;     // the pane's files: before, after, err, rc
    std::string socket;  // private server name

    static bool available();  // tmux is installed

    // Runs `command` (shell text) under TERM `term` with more environment in
    // `env` ("NAME=value ..."), its standard error into dir/err. false with
    // tmux's complaint in *why when the pane cannot be made.
    bool start(const std::string& command, int cols = 80, int rows = 25,
               const std::string& term = "tmux-256color", const std::string& env = "",
               std::string* why = nullptr);
    void kill_server();

    std::string tmux(const std::string& args, int* status = nullptr) const;
    std::string screen_text() const;
    std::string screen_escapes() const;
    std::string pane_flag(const std::string& name) const;
    void keys(const std::string& send_keys_args) const;

    bool ended() const;
    // Waits for the program to end; its exit status, -1 when it did not.
    int wait_end() const;
    // The terminal as the shell had it: main screen, cursor shown, the same
    // line settings. "" when so, else what differs.
    std::string given_back() const;
};
