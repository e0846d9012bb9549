// Starting and stopping the loopback server from a Windows test program
// running under wine: the server is the host's python3, started as a host
// program (host_program_win32.h) with its output going to a file; the end
// of its input stops the server. Paths go to it as host paths.
#include "host_program_win32.h"
#include "loopback_server.h"

namespace notepics::testing {

namespace fs = std::filesystem;

std::string LoopbackServer::server_path(const fs::path& path) {
    return host::unix_file_name(path);
}

std::string LoopbackServer::start(std::vector<std::string> args) {
    args.insert(args.begin(), NOTEPICS_HOST_PYTHON);
    const fs::path ports_file = fs::path(directory_) / "ports.txt";
    if (!host::start_host_program(directory_, ports_file, args, &error_)) {
        return {};
    }
    started_ = true;

    std::string line;
    host::read_output_lines(
        ports_file,
        [&line](const std::string& first) {
            line = first;
            return true;
        },
        30'000);
    return line;
}

void LoopbackServer::stop() {
    if (started_) {
        host::stop_host_program(directory_);
        started_ = false;
    }
}

}  // namespace notepics::testing
