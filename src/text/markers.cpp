#include "text/markers.h"

#include <algorithm>

namespace notepics {

namespace {

// A position argument's magnitude, with 1 read as 0, widened so that
// INT_MIN negates safely.
long long backward_offset(int position) {
    // Position -1 gives 0 and -3 gives 3.
    const long long n = -static_cast<long long>(position);
    return n == 1 ? 0 : n;
}

int clamp_position(long long position) {
    return static_cast<int>(std::clamp<long long>(position, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace

Text with_quotes(std::string_view text) {
    return text_replace(text, kQuoteStandIn, "\"");
}

Text text_between(std::string_view source, std::string_view start_marker,
                  std::string_view end_marker, int start_position, bool ignore_case) {
    const Text start_text = with_quotes(start_marker);
    const Text end_text = with_quotes(end_marker);
    const int start_hit = text_find(source, start_text, start_position, ignore_case);
    if (start_hit < 0) {
        return {};
    }
    const long long content_start = static_cast<long long>(start_hit) + text_len(start_text);
    const int end_hit = text_find(source, end_text, clamp_position(content_start), ignore_case);
    // A missing end marker gives empty, and so does one found right where the content starts.
    if (end_hit < 0 || end_hit <= content_start) {
        return {};
    }
    return text_slice(source, clamp_position(content_start),
                      clamp_position(end_hit - content_start));
}

Text text_before(std::string_view source, std::string_view marker, int position, bool ignore_case) {
    int hit;
    if (position >= 0) {
        hit = text_find(source, marker, position, ignore_case);
    } else {
        const long long length = text_len(source);
        // The backward search for -1 starts at length + 1, and for -3 it starts at length - 2.
        hit = text_find_last(source, marker, clamp_position(length - backward_offset(position) + 1),
                             ignore_case);
    }
    return hit < 0 ? Text{} : text_head(source, hit - 1);
}

Text text_after(std::string_view source, std::string_view marker, int position, bool ignore_case) {
    const long long length = text_len(source);
    int hit;
    if (position >= 0) {
        hit = text_find_last(source, marker, clamp_position(length - position + 1), ignore_case);
    } else {
        hit = text_find(source, marker, clamp_position(backward_offset(position)), ignore_case);
    }
    if (hit < 0) {
        return {};
    }
    // With length 10 and a two-unit marker hit at 5, the tail is 10 - 2 - 5 + 1 = 4 units.
    return text_tail(source, clamp_position(length - text_len(marker) - hit + 1));
}

}  // namespace notepics
