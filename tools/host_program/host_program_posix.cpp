/*
 * Runs a command as a child process joined by two pipes. The constructor resolves the program,
 * then forks and execs it with standard output and input redirected. read_lines splits its output
 * into lines through pending_, and stop closes both pipes, signals the child and reaps it.
 * pending_ keeps unread bytes between calls, so lines after the one taken are not lost. Moves
 * leave the source at -1, so only one object stops a given child.
 */
#include "host_program_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace notepics::host {
namespace {

// The file `name` stands for: itself when it holds a "/", else the first
// executable of that name on PATH. Resolved before fork, since the child may
// only make async-signal-safe calls.
std::string resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry be tried. For PATH "/a:" the loop tries "/a/name" and then
    // "./name", since an empty entry stands for the current folder.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    // With no match the name stays as is; execv then fails and the child exits with 127.
    return name;
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(std::exchange(fd, -1));
    }
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& command) {
    if (command.empty()) {
        return;
    }
    std::vector<std::string> words = command;
    words.front() = resolve_program(words.front());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int out_pipe[2];
    int in_pipe[2];
    // O_CLOEXEC keeps these ends out of the exec'd program. The dup2 copies do not carry the flag,
    // so only standard input and output survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec. It goes when
        // the test goes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died between fork and prctl, the child was already reparented and would get
        // no signal, so it exits instead.
        if (::getppid() != parent || ::dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
            ::dup2(in_pipe[0], STDIN_FILENO) < 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(in_pipe[0]);
    // The parent drops the child's ends so that read sees the end of output once the child exits.
    output_ = out_pipe[0];
    input_ = in_pipe[1];
    // When fork failed, pid_ stays -1, so running() is false and stop() only closes the
    // descriptors.
    if (pid < 0) {
        close_fd(output_);
        close_fd(input_);
        return;
    }
    pid_ = pid;
}

ChildProgram::~ChildProgram() {
    stop();
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      input_(std::exchange(other.input_, -1)),
      pending_(std::move(other.pending_)) {}

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept {
    if (this != &other) {
        // The old child is stopped first so it is not left running without an owner.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
        input_ = std::exchange(other.input_, -1);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

bool ChildProgram::read_lines(const std::function<bool(const std::string&)>& take, int timeout_ms) {
    if (output_ < 0) {
        return false;
    }
    char buffer[4096];
    while (true) {
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (take(line)) {
                return true;
            }
        }
        pollfd waiting{.fd = output_, .events = POLLIN, .revents = 0};
        // Each poll waits up to timeout_ms afresh, so a child that prints slowly can keep the
        // whole call going far longer.
        const int ready = ::poll(&waiting, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProgram::stop() {
    // Closing the input first gives the child end of input, its own signal to stop, before
    // SIGTERM.
    close_fd(input_);
    close_fd(output_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // waitpid reaps the child so it does not stay a zombie; EINTR only retries.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

}  // namespace notepics::host
