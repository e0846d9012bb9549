/*
 * Helpers for host programs on POSIX systems: finding a loopback TCP port that is currently free,
 * making a uniquely named scratch folder, and removing a folder tree while ignoring errors.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "host_support.h"

namespace notepics::host {

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::filesystem::path make_scratch_folder(std::string_view prefix,
                                          const std::filesystem::path& parent) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::absolute(parent, error) / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp creates the folder and replaces the trailing six X's of `pattern` in place, so
    // `pattern` is already the new folder's name on success.
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

void remove_folder_tree(const std::filesystem::path& path) {
    // remove_all removes a symbolic link itself, never what it points to.
    std::error_code error;
    // Failures land in `error` and are dropped, so a partial or failed removal is silent.
    std::filesystem::remove_all(path, error);
}

}  // namespace notepics::host
