// ASCII-only helpers for the words of protocols and formats: header names,
// media types, host names, charset labels. Only the ASCII letters A-Z and
// the named blanks are ever looked at, so the bytes of GBK or UTF-8
// characters pass through unchanged whatever the C locale says.
//
//   trim_ascii("  text/html \t") == "text/html"
//   ascii_lowercase("Content-Type") == "content-type"
//   equal_ignoring_ascii_case("ACCEPT", "Accept") == true
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace notepics {

// The blanks around an HTTP field value: space and horizontal tab.
inline constexpr std::string_view kHttpBlanks = " \t";
// The web's ASCII whitespace: tab, line feed, form feed, carriage return,
// space.
inline constexpr std::string_view kWebWhitespace = "\t\n\f\r ";

// A-Z to a-z; every other byte unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
    return lowered;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// `text` without the `blanks` at either end.
constexpr std::string_view trim_ascii(std::string_view text,
                                      std::string_view blanks = kHttpBlanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace notepics
