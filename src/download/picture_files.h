// Where pictures are saved, and how: beside the program, under a name made
// of the picture's identifier, written so that nobody ever sees half a file.
//
//   std::optional<std::filesystem::path> path = picture_file_path(run_directory(), "abc");
//   // path == "<folder of the program>/abc.jpg"
//   if (path && write_bytes_to_file(*path, bytes)) { /* saved */ }
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace notepics {

// The folder that holds the running program's file, as an absolute path
// (from /proc/self/exe on Linux, GetModuleFileNameW on Windows); the empty
// path when it cannot be read.
std::filesystem::path run_directory();

// `folder`/<identifier>.jpg, the identifier's GBK bytes turned into the
// UTF-8 file name. No path when the identifier could name anything but a
// file in `folder`: it holds "/", "\" or a zero byte, or is "." or "..";
// none either when `folder` is empty, nor for the empty identifier, which
// names no picture.
//   picture_file_path("/p", "\xD6\xD0") == "/p/中.jpg"
//   picture_file_path("/p", "../x") == std::nullopt
std::optional<std::filesystem::path> picture_file_path(const std::filesystem::path& folder,
                                                       std::string_view identifier);

// Writes `bytes` (possibly none) as the file `path`, replacing a file of
// that name. The bytes go to a new temporary file in the same folder first
// (".notepics-<process>-<count>-<ticks>.part"), which is then renamed over
// `path`, so every reader sees at `path` either the old file or the whole
// new one, also after the program crashed. False when anything fails; the
// new file is then removed and an old file at `path` is left as it was.
// (No fsync: like any download tool, a power cut may lose the latest
// pictures.)
//
// The writer holds its temporary file from creating it until it is renamed
// or removed: with an exclusive flock lock on POSIX systems, with a handle
// open on Windows (shared for deletion only, so that it can be renamed).
// That is how remove_left_over_temporary_files tells a write in progress,
// of this process or another, from one a killed process left behind.
bool write_bytes_to_file(const std::filesystem::path& path, const ByteBuffer& bytes);

// True for the names write_bytes_to_file gives its temporary files:
// ".notepics-", three runs of digits joined by "-", ".part".
//   is_temporary_file_name(".notepics-4711-1-98765.part") == true
//   is_temporary_file_name(".notepics-4711.part") == false
bool is_temporary_file_name(const std::filesystem::path& name);

// Removes from `folder` the temporary files of writes that ended without
// renaming or removing them (the process was killed outright, or the power
// went): files with a temporary file's name that no writer holds. Files a
// running writer holds (a second copy of the program saving into the same
// folder), and every other name, are left alone. One listing of the
// folder; the number of files removed.
//   remove_left_over_temporary_files(folder);  // once per run, before the first picture
int remove_left_over_temporary_files(const std::filesystem::path& folder);

// Makes a write past the process's file size limit (RLIMIT_FSIZE, as
// `ulimit -f` or a sandbox sets it) fail like any other failed write, where
// POSIX systems would end the whole process with SIGXFSZ: the signal is
// ignored from then on. Programs call it once at start, before any thread
// is made. Nothing to do on Windows, which has no such limit.
//   int main() { ignore_file_size_limit_signal(); ... }
void ignore_file_size_limit_signal();

}  // namespace notepics
