/*
 * Runs qrencode as a child process and turns its ASCII drawing into a module grid. captureOutput()
 * joins the child by two pipes, feeding one from a second thread while the calling thread empties
 * the other, and collects the exit status last. qrencodeGrid() chooses the arguments and accepts
 * the drawing only if it is square.
 */
#include "barcode/testing/QrModuleGrid.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bcode {
namespace testing {
namespace {

// Runs argv with `input` on standard input and returns its standard output.
std::string captureOutput(const std::vector<std::string>& args, const std::string& input) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the write end of its own input open, or it would never see the end
    // of that input.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // posix_spawnp finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; while it held fromChild[1] itself, the read loop below
    // would never reach end of file.
    close(toChild[0]);
    close(fromChild[1]);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    // Writing and reading run side by side because a pipe holds a limited amount: with one thread,
    // parent and child could each wait for the other to empty a full pipe.
    std::thread writer([fd = toChild[1], &input] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Closing the pipe tells the child that the text is complete.
        close(fd);
    });
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fromChild[0]);
    // The writer refers to `input`, so it has to end before this function returns.
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    return output;
}

}  // namespace

QrModuleGrid qrencodeGrid(const std::string& text, const std::string& level, int version) {
    std::vector<std::string> args = {"qrencode", "-t", "ASCII", "-m", "0", "-l", level, "-o", "-"};
    if (version > 0) {
        args.push_back("-v");
        args.push_back(std::to_string(version));
    }
    const std::string output = captureOutput(args, text);
    // Two characters per module: "##" dark, "  " light.
    QrModuleGrid grid;
    std::istringstream lines(output);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        const int size = static_cast<int>(line.size() / 2);
        if (grid.size == 0) {
            grid.size = size;
        }
        // Every row must be as wide as the first: a 21-module symbol prints 42 characters per
        // line.
        if (size != grid.size || line.size() % 2 != 0) {
            throw std::runtime_error("unexpected qrencode output line");
        }
        for (int x = 0; x < size; ++x) {
            grid.modules.push_back(line[2 * x] == '#' ? 1 : 0);
        }
        ++rows;
    }
    // 21 modules is the side of version 1; empty output leaves size at 0 and is refused here too.
    if (grid.size < 21 || rows != grid.size) {
        throw std::runtime_error("unexpected qrencode output");
    }
    return grid;
}

}  // namespace testing
}  // namespace bcode
