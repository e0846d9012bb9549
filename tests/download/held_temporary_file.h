// A temporary picture file as a writer that is still running holds it (a
// second copy of the program saving into the same folder): created under a
// temporary file's name and held as write_bytes_to_file holds its own, with
// an exclusive flock lock on POSIX systems, with a handle shared for
// deletion only on Windows, until release() or the end of the object.
//
//   HeldTemporaryFile running(folder / ".notepics-1-1-1.part");
//   remove_left_over_temporary_files(folder);  // leaves it alone
#pragma once

#include <filesystem>
#include <utility>

#ifdef _WIN32
#include "download/file_handle_win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace notepics::testing {

class HeldTemporaryFile {
  public:
    explicit HeldTemporaryFile(const std::filesystem::path& path) {
#ifdef _WIN32
        handle_ = FileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        held_ = handle_.valid();
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~HeldTemporaryFile() {
        release();
    }
    HeldTemporaryFile(const HeldTemporaryFile&) = delete;
    HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

    // Whether the file was made and is held.
    bool held() const {
        return held_;
    }

    // The writer ends without removing its file, as a killed one does.
    void release() {
        held_ = false;
#ifdef _WIN32
        handle_ = FileHandle();
#else
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
#endif
    }

  private:
    bool held_ = false;
#ifdef _WIN32
    FileHandle handle_;
#else
    int fd_ = -1;
#endif
};

}  // namespace notepics::testing
