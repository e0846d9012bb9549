// Starting and stopping the loopback server on POSIX systems: python3 as a
// child process (host_program_posix.h).
#include "loopback_server.h"

namespace notepics::testing {

namespace fs = std::filesystem;

std::string LoopbackServer::server_path(const fs::path& path) {
    return path.string();
}

std::string LoopbackServer::start(std::vector<std::string> args) {
    args.insert(args.begin(), "python3");
    // The server stops at the end of its input, which stop() closes.
    server_ = host::ChildProgram(args);
    if (!server_.running()) {
        error_ = "cannot start python3";
        return {};
    }
    started_ = true;
    std::string line;
    server_.read_lines(
        [&line](const std::string& first) {
            line = first;
            return true;
        },
        30'000);
    return line;
}

void LoopbackServer::stop() {
    server_.stop();
    started_ = false;
}

}  // namespace notepics::testing
