/*
 * Builds a request's raw header block from the caller's lines, default lines and a cookie line,
 * then splits such a block into the lines for libcurl's header list. request_header_block returns
 * text joined by "\r\n"; client_header_lines reads it back, keeps only lines with a name, and adds
 * removal lines for headers libcurl would otherwise add itself.
 */
#include "web/request_headers.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/ascii.h"
#include "web/headers.h"

namespace notepics {
namespace {

// params.method is compared with this, and only on a match are post-only default lines added.
constexpr int kPostMethod = 1;

struct DefaultLine {
    // Searched for anywhere in the block; its line is appended only when it is absent.
    std::string_view probe;
    std::string_view line;
    bool post_only;
};

// In the order they are appended. The Content-Type probe has no blank after
// its colon.
constexpr std::array<DefaultLine, 6> kDefaultLines = {{
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: identity\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
}};

// Headers the client adds unless told otherwise, and whose own lines it
// must therefore be told to leave out when the block has none.
constexpr std::array<std::string_view, 4> kClientHeaders = {"Accept", "Content-Type", "Expect",
                                                            "Proxy-Connection"};

// The client treats a value of only these as no value at all.
bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

}  // namespace

Text request_header_block(const WebRequestParams& params) {
    Text block = params.request_headers.empty() ? Text() : params.request_headers + "\r\n";

    if (params.add_default_headers) {
        for (const DefaultLine& row : kDefaultLines) {
            if (row.post_only && params.method != kPostMethod) {
                continue;
            }
            if (text_find(block, row.probe, 1, true) == -1) {
                block += row.line;
            }
        }
    }

    // Normalising also drops lines without ":" and the block's final line break.
    if (params.normalize_headers) {
        block = normalize_header_names(block);
    }

    // Only the first line beginning with "Connection" is checked, and only the exact text
    // "Connection: keep-alive\r\n" is removed.
    if (text_find(block, "Connection") != -1 && header_value(block, "Connection") == "keep-alive") {
        block = text_replace(block, "Connection: keep-alive\r\n", "");
    }

    // Example: cookies "a=1" append "\r\nCookie: a=1\r\n"; cookies that already hold "Cookie: a=1"
    // are appended as given, on a line of their own.
    if (text_find(block, "Cookie:", 1, true) == -1 && !params.request_cookies.empty()) {
        if (text_find(params.request_cookies, "Cookie:", 1, true) == -1) {
            block = text_concat({block, "\r\nCookie: ", params.request_cookies, kLineBreak});
        } else {
            block = text_concat({block, kLineBreak, params.request_cookies, kLineBreak});
        }
    }
    return block;
}

std::vector<std::string> client_header_lines(std::string_view block) {
    std::vector<std::string> lines;
    std::array<bool, kClientHeaders.size()> present{};
    for (const Text& line : text_split(block, kLineBreak)) {
        const std::size_t colon = line.find(':');
        // Skips lines with no name, and lines that still hold a lone "\r" or "\n" after the split.
        if (colon == std::string::npos || colon == 0 ||
            line.find_first_of("\r\n") != std::string::npos) {
            continue;
        }
        const std::string_view name = std::string_view(line).substr(0, colon);
        for (std::size_t i = 0; i < kClientHeaders.size(); ++i) {
            present[i] = present[i] || equal_ignoring_ascii_case(name, kClientHeaders[i]);
        }
        // A value of only blanks becomes "Name;", which libcurl sends as a header with an empty
        // value, whereas "Name:" would make it drop the header. Example: "X-Empty:  " gives
        // "X-Empty;".
        if (is_blank(std::string_view(line).substr(colon + 1))) {
            lines.push_back(line.substr(0, colon) + ";");
        } else {
            lines.push_back(line);
        }
    }
    for (std::size_t i = 0; i < kClientHeaders.size(); ++i) {
        if (!present[i]) {
            lines.push_back(std::string(kClientHeaders[i]) + ":");
        }
    }
    return lines;
}

}  // namespace notepics
