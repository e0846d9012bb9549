// Files on Windows: the program's folder from GetModuleFileNameW, and the
// picture written through a new file (CREATE_NEW) moved over the old one
// with MoveFileExW while it is still open. Every name is a wide one, in the
// long-path form when it is long (windows_folders.h), so folders deeper than
// 260 characters work.
#include "download/picture_files.h"

#include <windows.h>

#include "download/file_handle_win32.h"
#include "download/pending_file.h"
#include "download/windows_folders.h"

#include <string>
#include <utility>

namespace notepics {
namespace {

bool write_all(HANDLE file, const ByteBuffer& bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, next, piece, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::filesystem::path run_directory() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        if (name.size() >= 32768) {
            return {};
        }
        name.resize(2 * name.size());
    }
}

namespace detail {

// Shared for deletion only, so that it can be moved while open: a sweep of
// left-over files cannot open it, and so leaves it alone.
PendingFile::PendingFile(const std::filesystem::path& temporary)
    : temporary_(long_path_form(temporary)),
      file_(CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {
    clashed_ = !file_.valid() && GetLastError() == ERROR_FILE_EXISTS;
}

// Deleted before the handle is closed: the file goes as soon as it closes.
PendingFile::~PendingFile() {
    if (file_.valid() && !committed_) {
        DeleteFileW(temporary_.c_str());
    }
}

bool PendingFile::valid() const {
    return file_.valid();
}

bool PendingFile::write(const ByteBuffer& bytes) {
    return valid() && write_all(file_.get(), bytes);
}

// The handle stays open until the file has its name, so that no sweep of
// left-over files takes it in between.
bool PendingFile::commit(const std::filesystem::path& path) {
    committed_ = valid() && MoveFileExW(temporary_.c_str(), long_path_form(path).c_str(),
                                        MOVEFILE_REPLACE_EXISTING) != 0;
    return committed_;
}

// A colon in the file name would name a stream of another file. Windows file
// systems hold names of up to 255 UTF-16 units; checked here too, so a file
// system that would take a longer one gives the same result.
bool can_name_a_file(const std::filesystem::path& path) {
    constexpr std::size_t kLongestName = 255;
    const std::wstring name = path.filename().native();
    return name.find(L':') == std::wstring::npos && name.size() <= kLongestName;
}

std::string process_id_text() {
    return std::to_string(GetCurrentProcessId());
}

}  // namespace detail

int remove_left_over_temporary_files(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(long_path_form(folder), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (!is_temporary_file_name(path.filename())) {
            continue;
        }
        // Opened unshared, which fails while its writer holds it open, and
        // deleted when closed. A folder of that name does not open at all
        // (no FILE_FLAG_BACKUP_SEMANTICS); a link is removed, not its target.
        FileHandle file(CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
        if (file.valid() && file.close()) {
            ++removed;
        }
    }
    return removed;
}

void ignore_file_size_limit_signal() {}

}  // namespace notepics
