// Windows only: the owner of a kernel handle (a file, a process, a thread).
// Closed when the owner goes out of scope; both null and
// INVALID_HANDLE_VALUE, the two ways the system says "no handle", are owned
// as nothing.
//
//   FileHandle file(CreateFileW(...));
//   if (!file.valid()) return false;
//   WriteFile(file.get(), ...);
//   return file.close();  // tells whether the close succeeded
#pragma once

#include <windows.h>

#include <utility>

namespace notepics {

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle)
        : handle_(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}
    FileHandle(FileHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and tells whether the close succeeded.
    bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

  private:
    void reset() {
        if (valid()) {
            CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace notepics
