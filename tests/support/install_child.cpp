// Test support: the installer in a child process with faults of its own.
#include "tests/support/install_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/host_main.h"
#include "tests/support/run_program.h"

// Runs host_main in a forked copy of the test process, so that whatever `prepare` changes stays in
// the child. The child redirects its output to files, changes directory, prepares and runs. The
// parent waits for it and turns the wait status and the error file into an InstallChild.
InstallChild run_installer_in_child(const std::string& dir, const std::vector<std::string>& args,
                                    const std::function<void()>& prepare, const std::string& scratch) {
    std::string err_path = scratch + "/child.err";
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((scratch + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        // Ends the child at once, without running the exit handlers inherited from the test
        // process.
        if (chdir(dir.c_str()) != 0) _exit(99);
        prepare();
        std::vector<std::string> all = {"start"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in `all`, which must not change from here on.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(static_cast<int>(all.size()), argv.data()));
    }
    InstallChild run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.killed = WIFSIGNALED(status);
    run.status = run.killed ? WTERMSIG(status) : WEXITSTATUS(status);
    run.err = host_file_exists(err_path) ? read_host_file(err_path) : "";
    return run;
}
