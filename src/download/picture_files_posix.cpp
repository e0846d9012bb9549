// Files on POSIX systems: the program's folder from /proc/self/exe, and the
// picture written through a new file (O_EXCL) renamed over the old one,
// locked (flock) for as long as it is written.
#include "download/pending_file.h"
#include "download/picture_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace notepics {
namespace {

// A file descriptor that is closed when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes now and tells whether the close succeeded (a delayed write
    // error shows up here).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    void reset() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }

    int fd_ = -1;
};

// Takes the lock that marks a temporary file as being written; false when
// somebody else holds it, or the file is gone: a sweep of left-over files
// took it between its creation and now, and removes it. On a file system
// without locks the file is written unlocked (and never swept: the sweep
// cannot lock it either).
bool hold_temporary(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return false;
    }
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink > 0;
}

bool write_all(int fd, const ByteBuffer& bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::filesystem::path run_directory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return program.parent_path();
}

namespace detail {

// Created readable by whoever the umask allows, as a plain open(O_CREAT)
// would.
PendingFile::PendingFile(const std::filesystem::path& temporary) : temporary_(temporary) {
    file_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file_ < 0) {
        clashed_ = errno == EEXIST;
        return;
    }
    if (!hold_temporary(file_)) {
        ::close(std::exchange(file_, -1));  // the sweep that took it removes it
        clashed_ = true;
    }
}

PendingFile::~PendingFile() {
    if (file_ >= 0 && !committed_) {
        ::unlink(temporary_.c_str());
    }
    if (file_ >= 0) {
        ::close(file_);
    }
}

bool PendingFile::valid() const {
    return file_ >= 0;
}

bool PendingFile::write(const ByteBuffer& bytes) {
    return valid() && write_all(file_, bytes);
}

bool PendingFile::commit(const std::filesystem::path& path) {
    if (!valid()) {
        return false;
    }
    // Closing reports delayed write errors. A second descriptor keeps the
    // open file, and so its lock, until the file has its name (or the
    // destructor has removed it).
    const int lock_holder = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
    if (lock_holder < 0) {
        return false;
    }
    const bool closed = ::close(std::exchange(file_, lock_holder)) == 0;
    committed_ = closed && ::rename(temporary_.c_str(), path.c_str()) == 0;
    return committed_;
}

bool can_name_a_file(const std::filesystem::path& /*path*/) {
    return true;
}

std::string process_id_text() {
    return std::to_string(::getpid());
}

}  // namespace detail

int remove_left_over_temporary_files(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (!is_temporary_file_name(path.filename())) {
            continue;
        }
        // Never through a symbolic link, never blocking on a FIFO.
        const FileDescriptor fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held {};
        if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // not a file, or a writer holds it
        }
        // A writer renames its file only while it holds the lock, so the name
        // that still leads to the locked file keeps doing so.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

void ignore_file_size_limit_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace notepics
