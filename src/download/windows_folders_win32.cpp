/*
 * Answers the picture-folder rule's questions through Windows calls and hands them to the shared
 * rule in choose_picture_folder. Writability is probed by creating a scratch file that deletes
 * itself on close. Known folders come from the shell, and the temporary folder is expanded to its
 * long names. Folders are compared after normalising separators, "." and "..", matching names by
 * ordinal comparison without regard to case. Paths passed to CreateFileW and CreateDirectoryW go
 * through long_path_form, so that deep folders still work.
 */
#include "download/windows_folders.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <string_view>
#include <system_error>

#include "download/file_handle_win32.h"
#include "download/picture_folder.h"
#include "text/c_owner.h"
#include "text/codepage.h"

namespace notepics {
namespace {

constexpr std::wstring_view kProfileVariable = L"%USERPROFILE%";
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
// CreateDirectoryW refuses paths of more than 248 characters (room for an
// 8.3 file name) without the long-path form.
constexpr std::size_t kLongPathLength = 248;

// Memory the system's shell hands out, freed by CoTaskMemFree.
using TaskMemory = COwner<wchar_t, CoTaskMemFree>;

// Copies unit for unit: on Windows wchar_t holds UTF-16 code units, as char16_t does.
std::u16string units_of(std::wstring_view wide) {
    return std::u16string(wide.begin(), wide.end());
}

// The known folder `id`, created when missing if `create` is set.
std::filesystem::path known_folder(REFKNOWNFOLDERID id, bool create) {
    wchar_t* raw = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(id, create ? DWORD{KF_FLAG_CREATE} : DWORD{0}, nullptr, &raw);
    // The owner takes the pointer before the result is checked, so the shell's buffer is released
    // on the failure path as well.
    const TaskMemory folder(raw);
    if (FAILED(result) || folder == nullptr) {
        return {};
    }
    return std::filesystem::path(folder.get());
}

// `path` with its long names, when the system can find it; else as it is.
std::filesystem::path long_names(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    // Asked first with no buffer, the call returns the size including the terminator; a successful
    // second call returns one less. For example, 20 gives 19, and resize drops the trailing zero.
    const DWORD needed = GetLongPathNameW(native.c_str(), nullptr, 0);
    if (needed == 0) {
        return path;
    }
    std::wstring expanded(needed, L'\0');
    const DWORD length = GetLongPathNameW(native.c_str(), expanded.data(), needed);
    // A length of needed or more means the buffer no longer fits, so the name is left as given.
    if (length == 0 || length >= needed) {
        return path;
    }
    expanded.resize(length);
    return std::filesystem::path(expanded);
}

// Normalised for comparing: "\" separators, "." and ".." resolved, no
// trailing separator (except after a drive's root).
std::wstring comparable(const std::filesystem::path& path) {
    std::wstring text = path.lexically_normal().make_preferred().native();
    // Stops at three characters, so "C:\" keeps its separator while "C:\Temp\" becomes "C:\Temp".
    while (text.size() > 3 && text.back() == L'\\') {
        text.pop_back();
    }
    return text;
}

bool same_names(std::wstring_view a, std::wstring_view b) {
    // The sizes are checked first because the ordinal comparison with TRUE ignores case but still
    // compares whole strings.
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool can_create_file_in(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    // The process id and tick count keep probes of copies running at the same moment apart;
    // CREATE_NEW never opens an existing file.
    const std::filesystem::path probe =
        long_path_form(folder / (L".notepics-probe-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(GetTickCount64())));
    // Deleted again as the handle closes.
    const FileHandle file(CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.valid();
}

std::filesystem::path user_pictures_folder() {
    return known_folder(FOLDERID_Pictures, /*create=*/true);
}

std::filesystem::path user_temporary_folder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // On success the call returns the length without its terminator; a value above MAX_PATH is the
    // size a larger buffer would need, treated here as no folder.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return long_names(std::filesystem::path(std::wstring(folder, length)));
}

bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    const std::wstring inner = comparable(path);
    const std::wstring outer = comparable(folder);
    // For "C:\Temp2" inside "C:\Temp" the prefix matches, but the next character is "2", so the
    // final test fails; an outer "C:\" keeps its separator and accepts any "C:\x".
    if (inner.size() < outer.size() ||
        !same_names(std::wstring_view(inner).substr(0, outer.size()), outer)) {
        return false;
    }
    // The whole folder name, not a prefix of a longer one.
    return inner.size() == outer.size() || outer.back() == L'\\' || inner[outer.size()] == L'\\';
}

Text folder_caption_name(const std::filesystem::path& folder,
                         const std::filesystem::path& profile) {
    const std::wstring& full = folder.native();
    const Text gbk = utf16_units_to_gbk(units_of(full));
    // A GBK round trip that gives back the same units means GBK holds every character, so the full
    // path stays.
    if (gbk_to_utf16_units(gbk) == units_of(full) || !is_inside_folder(folder, profile)) {
        return gbk;
    }
    const std::wstring inner = comparable(folder);
    const std::wstring outer = comparable(profile);
    // Both sides are normalised, so the prefix length matches: with "C:\Users\Łukasz" as the
    // profile, "C:\Users\Łukasz\Pictures\notepics" leaves "\Pictures\notepics".
    std::wstring rest = inner.substr(outer.size());
    // A profile of a drive root keeps its separator, so the rest then lacks a leading one.
    if (!rest.empty() && rest.front() != L'\\') {
        rest.insert(rest.begin(), L'\\');
    }
    return utf16_units_to_gbk(units_of(std::wstring(kProfileVariable) + rest));
}

std::filesystem::path long_path_form(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    // A 247-character path comes back as it is.
    if (native.size() < kLongPathLength || native.starts_with(kLongPathPrefix)) {
        return path;
    }
    // A share (\\server\share\...), whose two leading separators the
    // normalisation must not merge.
    if (native.starts_with(L"\\\\") || native.starts_with(L"//")) {
        // Dropping the two leading separators before normalising turns "\\server\share\x" into
        // "\\?\UNC\server\share\x".
        const std::wstring rest =
            std::filesystem::path(native.substr(2)).lexically_normal().make_preferred().native();
        return std::filesystem::path(std::wstring(kLongUncPrefix) + rest);
    }
    // The prefix takes only absolute paths, so relative ones are left for the call to resolve.
    if (!path.is_absolute()) {
        return path;
    }
    return std::filesystem::path(std::wstring(kLongPathPrefix) +
                                 path.lexically_normal().make_preferred().native());
}

PictureFolder choose_picture_folder(const std::filesystem::path& program_folder) {
    PictureFolderQuestions system;
    system.can_create_file_in = [](const std::filesystem::path& folder) {
        return can_create_file_in(folder);
    };
    system.pictures_folder = user_pictures_folder;
    system.temporary_folder = user_temporary_folder;
    // The program's folder may come with 8.3 short names (RUNNER~1); the
    // temporary folder comes with its long ones.
    system.is_inside_folder = [](const std::filesystem::path& path,
                                 const std::filesystem::path& folder) {
        // Only the program's folder is expanded; the temporary folder already comes with its long
        // names.
        return is_inside_folder(long_names(path), folder);
    };
    system.make_folder = [](const std::filesystem::path& folder) {
        CreateDirectoryW(long_path_form(folder).c_str(), nullptr);
    };
    system.caption_name = [](const std::filesystem::path& folder) {
        // The profile is looked up only when a caption is needed, and it is never created.
        return folder_caption_name(folder, known_folder(FOLDERID_Profile, /*create=*/false));
    };
    return choose_picture_folder(program_folder, system);
}

}  // namespace notepics
