#include "download/picture_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "download/pending_file.h"
#include "text/codepage.h"
#include "text/text.h"

namespace notepics {
namespace {

constexpr std::string_view kPictureExtension = ".jpg";
constexpr std::string_view kTemporaryPrefix = ".notepics-";
constexpr std::string_view kTemporarySuffix = ".part";

// Neither "." nor "..", and no "/" or zero byte.
bool is_plain_name(std::string_view name) {
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// ".notepics-" digits "-" digits "-" digits ".part", in the path's own
// characters (wide on Windows).
template <typename Char>
bool is_temporary_name(std::basic_string_view<Char> name) {
    const auto starts_with = [](std::basic_string_view<Char> text, std::string_view ascii) {
        return text.size() >= ascii.size() &&
               std::equal(ascii.begin(), ascii.end(), text.begin(),
                          [](char a, Char c) { return static_cast<Char>(a) == c; });
    };
    if (!starts_with(name, kTemporaryPrefix) || name.size() < kTemporarySuffix.size() ||
        !starts_with(name.substr(name.size() - kTemporarySuffix.size()), kTemporarySuffix)) {
        return false;
    }
    name = name.substr(kTemporaryPrefix.size(),
                       name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
    int numbers = 0;
    bool in_number = false;
    for (const Char c : name) {
        if (c >= static_cast<Char>('0') && c <= static_cast<Char>('9')) {
            numbers += in_number ? 0 : 1;
            in_number = true;
        } else if (c == static_cast<Char>('-') && in_number) {
            in_number = false;
        } else {
            return false;
        }
    }
    return numbers == 3 && in_number;
}

}  // namespace

bool is_temporary_file_name(const std::filesystem::path& name) {
    return is_temporary_name(
        std::basic_string_view<std::filesystem::path::value_type>(name.filename().native()));
}

bool write_bytes_to_file(const std::filesystem::path& path, const ByteBuffer& bytes) {
    if (path.empty() || !path.has_filename() || !detail::can_name_a_file(path)) {
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // A name no other writer uses at the same moment: the process id, a
    // counter and the clock; the exclusive creation settles any remaining
    // clash, with another name.
    static std::atomic<unsigned long> counter{0};
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string name = ".notepics-" + detail::process_id_text() + "-" +
                                 std::to_string(++counter) + "-" + std::to_string(ticks) + ".part";
        detail::PendingFile file(folder / name);
        if (file.valid()) {
            return file.write(bytes) && file.commit(path);
        }
        if (!file.clashed()) {
            return false;
        }
    }
    return false;
}

std::optional<std::filesystem::path> picture_file_path(const std::filesystem::path& folder,
                                                       std::string_view identifier) {
    // In the GBK identifier a backslash is looked for as a character, so the second
    // byte of a two-byte character does not count; the UTF-8 name is checked
    // byte by byte, which catches what the converter still makes a backslash.
    if (folder.empty() || identifier.empty() || !is_plain_name(identifier) ||
        text_find(identifier, "\\") != -1) {
        return std::nullopt;
    }
    const Text utf8_identifier = gbk_to_utf8(identifier);
    if (utf8_identifier.empty() || !is_plain_name(utf8_identifier) ||
        utf8_identifier.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    // The name goes in as UTF-8 text (char8_t): the same bytes on POSIX
    // systems, a wide name on Windows.
    const std::string name = utf8_identifier + std::string(kPictureExtension);
    return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace notepics
