#include "text/byte_search.h"

#include <cstring>

#include "text/byte_filter.h"

namespace notepics::detail {

// Candidates are the places where both the needle's first and its last byte
// match (the vector filter); each is verified with memcmp, in order.
std::size_t find_bytes(std::string_view text, std::string_view needle) {
    const std::size_t m = needle.size();
    if (m == 0) {
        return 0;
    }
    const EndBytes ends = EndBytes::exact(needle);
    for (std::size_t at = next_end_bytes_candidate(text, m, 0, ends); at != std::string_view::npos;
         at = next_end_bytes_candidate(text, m, at + 1, ends)) {
        if (std::memcmp(text.data() + at + 1, needle.data() + 1, m - 1) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace notepics::detail
