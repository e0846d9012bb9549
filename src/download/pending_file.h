// The per-platform steps under write_bytes_to_file (picture_files.h), which
// puts them together once for every platform: a new file under a temporary
// name beside the picture's, written, then given the picture's name.
// pending_file_posix.cpp and pending_file_win32.cpp hold the steps.
//
//   PendingFile file(folder / temporary_file_name());
//   if (file.valid()) saved = file.write(bytes) && file.commit(folder / "a.jpg");
//   // otherwise, or when a step failed, the temporary file is gone again
#pragma once

#include <filesystem>
#include <string>

#include "text/text.h"

#if defined(_WIN32)
#include "download/file_handle_win32.h"
#endif

namespace notepics::detail {

class PendingFile {
  public:
    // Creates the new, empty file `temporary` (never an existing one) and
    // holds it, so that no sweep of left-over files removes it while it is
    // written (remove_left_over_temporary_files). Not valid when it could not
    // be made; clashed() then tells whether a file of that name was there
    // already, or got swept in the moment after its creation, and another
    // name may be tried.
    explicit PendingFile(const std::filesystem::path& temporary);
    // Removes the file unless commit() gave it its name.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool valid() const;
    bool clashed() const { return clashed_; }

    // Writes all of `bytes` at the end of the file.
    bool write(const ByteBuffer& bytes);

    // Gives the whole file the name `path`, replacing a file of that name,
    // once every write error has been reported. False when anything fails.
    bool commit(const std::filesystem::path& path);

  private:
    std::filesystem::path temporary_;
#if defined(_WIN32)
    FileHandle file_;
#else
    int file_ = -1;  // the open file's descriptor, which holds its lock
#endif
    bool clashed_ = false;
    bool committed_ = false;
};

// Whether the file system can hold a file of that name at all; on Windows
// not a name with ":" (a stream of another file) or longer than 255 units.
bool can_name_a_file(const std::filesystem::path& path);

// This process's id, as a decimal number.
std::string process_id_text();

}  // namespace notepics::detail
