// What the tests of picture files read back from a folder.
//
//   EXPECT_THAT(names_in(folder.path()), ElementsAre("中文.jpg"));
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace notepics {

// The names in `folder`, sorted, as UTF-8 on every platform.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline ByteBuffer bytes_of(std::string_view text) {
    return ByteBuffer(text.begin(), text.end());
}

}  // namespace notepics
