// Starting one of the project's Python servers (or any program of this
// machine) as a child process of a test on POSIX systems, reading what it
// prints at start-up, and stopping it again. The counterpart of
// host_program_win32.h, which does the same from a Windows test under wine.
//
// The child's standard output comes back through a pipe. Its standard
// input is a pipe this side holds open until stop(): the end of its input
// is the servers' signal to stop. It is also sent SIGTERM when the test
// process goes, even by a crash, so no server outlives its test.
//
//   ChildProgram server({"python3", "server.py", "--dir", folder});
//   std::string ports;
//   server.read_lines([&](const std::string& line) { ports = line; return true; }, 30'000);
//   server.stop();  // or let it go out of scope
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace notepics::host {

class ChildProgram {
  public:
    ChildProgram() = default;
    // Starts `command`: a program (looked up on PATH when its name holds no
    // "/") and its arguments. running() tells whether it started.
    explicit ChildProgram(const std::vector<std::string>& command);
    ~ChildProgram();
    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&& other) noexcept;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool running() const { return pid_ > 0; }

    // Hands each whole line of the child's output (without its "\n") to
    // `take` until `take` returns true; then true. False when the output
    // ends, or `timeout_ms` pass without a byte, before that.
    bool read_lines(const std::function<bool(const std::string&)>& take, int timeout_ms);

    // Closes the child's input and its output, sends it SIGTERM and waits
    // for it to go. Does nothing when it is not running.
    void stop();

  private:
    pid_t pid_ = -1;
    int output_ = -1;  // read end of the child's standard output
    int input_ = -1;   // write end of the child's standard input
    std::string pending_;
};

}  // namespace notepics::host
