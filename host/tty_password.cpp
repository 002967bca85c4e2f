// host_read_password.
#include "host/tty_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"

// Saves the terminal's settings, clears ECHO, prompts, collects bytes up to the line feed and puts
// the settings back before judging the read, so that a failed read restores the echo too.
int host_read_password(const std::string& prompt, std::string* out, std::string* why) {
    int fd = host_calls.open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        *why = std::string("no terminal to ask for the password (") + std::strerror(errno) + ")";
        return -1;
    }
    struct termios before {};
    bool echo_off = tcgetattr(fd, &before) == 0;
    if (echo_off) {
        struct termios quiet = before;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        echo_off = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    host_calls.write(fd, prompt.data(), prompt.size());
    std::string line;
    char c = 0;
    ssize_t n;
    while ((n = host_calls.read(fd, &c, 1)) == 1 && c != '\n') line += c;
    if (echo_off) tcsetattr(fd, TCSAFLUSH, &before);
    host_calls.write(fd, "\n", 1);
    host_calls.close(fd);
    // n is 1 only when a line feed ended the loop; 0 (end of input) or -1 drops the partial line
    // and leaves *out alone.
    if (n != 1) {
        *why = "the password was cut short";
        return -1;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *out = line;
    return 0;
}
