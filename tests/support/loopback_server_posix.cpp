// Starting and stopping the loopback server on POSIX systems: python3 as a
// child process (host_program_posix.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.h"

namespace notepics::testing {

namespace fs = std::filesystem;

std::string LoopbackServer::make_scratch_directory() {
    std::string pattern = (fs::temp_directory_path() / "notepics-loopback-XXXXXX").string();
    return mkdtemp(pattern.data()) == nullptr ? std::string() : pattern;
}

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

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace notepics::testing
