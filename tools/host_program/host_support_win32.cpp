/*
 * Windows versions of the host helpers. The free loopback port comes from Winsock, and the scratch
 * folder is named from the process id, a per-process counter and the tick count. Removal walks the
 * tree itself through "\\?\" long paths, so trees deeper than 260 characters are still removed. It
 * deletes files, empties each real directory and then removes it, and it does not descend into
 * links.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

#include "host_support.h"
#include "text/c_owner.h"

namespace notepics::host {
namespace {

// `path` as "\\?\C:\...", the form the system's file calls take beyond 260
// characters: absolute, "\" separators, "." and ".." resolved.
std::wstring long_form(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::wstring normal = (error ? path : absolute).lexically_normal().make_preferred();
    // If absolute() fails, the given path is used. A path already starting with "\\" (a UNC or
    // long form) is returned unchanged instead of getting a second prefix.
    return normal.starts_with(L"\\\\") ? normal : L"\\\\?\\" + normal;
}

}  // namespace

int free_loopback_port() {
    WSADATA data;
    // Each call pairs its own WSAStartup with the WSACleanup at the end, and returns 0 if Winsock
    // cannot start.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return 0;
    }
    int port = 0;
    const SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_handle != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        closesocket(socket_handle);
    }
    WSACleanup();
    return port;
}

std::filesystem::path make_scratch_folder(std::string_view prefix,
                                          const std::filesystem::path& parent) {
    // The counter keeps folders made in the same tick by one process apart, e.g.
    // "notepics-test-4120-1-98765" then "notepics-test-4120-2-98765". CreateDirectoryW fails
    // rather than reuse an existing folder.
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    // Absolute, with its drive, so that a deep folder inside takes the
    // long form.
    const std::filesystem::path folder =
        std::filesystem::absolute(parent, error) /
        (std::string(prefix) + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + "-" + std::to_string(GetTickCount64()));
    if (error || !CreateDirectoryW(folder.c_str(), nullptr)) {
        return {};
    }
    return folder;
}

void remove_folder_tree(const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    // System calls take the long form, while recursion passes the plain `path` joined with each
    // name, so each level converts afresh.
    const std::wstring form = long_form(path);
    const DWORD attributes = GetFileAttributesW(form.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Clearing the attributes first lets DeleteFileW remove a read-only file.
        SetFileAttributesW(form.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(form.c_str());
        return;
    }
    // A reparse point (junction or directory link) is not entered, so only the link itself is
    // removed, never what it points to.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((form + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            const COwner<void, FindClose> owned_search(search);
            do {
                const std::wstring name = found.cFileName;
                // The listing includes "." and "..", and recursing into them would climb out of
                // the tree.
                if (name != L"." && name != L"..") {
                    remove_folder_tree(path / name);
                }
            } while (FindNextFileW(search, &found) != 0);
        }
    }
    // Removes the directory once it is emptied, or the reparse point itself; a failure is ignored
    // like every other step here.
    RemoveDirectoryW(form.c_str());
}

}  // namespace notepics::host
