// What the tests' servers and scratch files need of the system, alike on
// every platform: a loopback port nobody listens on, and scratch folders
// that go again with everything in them.
//
//   const int port = free_loopback_port();  // bound once, released again
//   const std::filesystem::path folder = make_scratch_folder("notepics-test-");
//   ...
//   remove_folder_tree(folder);
#pragma once

#include <filesystem>
#include <string_view>

namespace notepics::host {

// A TCP port on 127.0.0.1 that the system just handed out and that nobody
// listens on now; 0 when no socket could be bound.
int free_loopback_port();

// A new folder named `prefix` and a unique ending, inside `parent` (made
// absolute); the empty path when it could not be made.
std::filesystem::path make_scratch_folder(
    std::string_view prefix,
    const std::filesystem::path& parent = std::filesystem::temp_directory_path());

// Removes `path` with everything in it. A link is removed, never followed
// (wine shows links to folders as folders); on Windows, paths deeper than
// 260 characters go too. Does nothing for a path that does not exist.
void remove_folder_tree(const std::filesystem::path& path);

}  // namespace notepics::host
