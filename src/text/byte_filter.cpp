/*
 * Implements the end-byte filter: the two EndBytes makers turn a needle's first and last bytes
 * into mask/key pairs, and next_end_bytes_candidate scans the text with them. It returns the
 * lowest start whose two end bytes both pass, sixteen starts per SSE2 step and then one at a time.
 */
#include "text/byte_filter.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace notepics::detail {
namespace {

// OR with 0x20 folds upper case onto lower: 'G' (0x47) becomes 'g' (0x67), while '@' (0x40)
// becomes 0x60, outside a-z.
bool is_ascii_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

}  // namespace

EndBytes EndBytes::exact(std::string_view needle) {
    return {0, static_cast<unsigned char>(needle.front()), 0,
            static_cast<unsigned char>(needle.back())};
}

EndBytes EndBytes::ignoring_ascii_case(std::string_view needle) {
    const auto first = static_cast<unsigned char>(needle.front());
    const auto last = static_cast<unsigned char>(needle.back());
    // Only letters get mask 0x20, and their key is the lower-case form: 'A' gives key 'a', so text
    // 'A' or 'a' ORed with 0x20 meets it. Other bytes must match exactly.
    const unsigned char first_mask = is_ascii_letter(first) ? 0x20 : 0x00;
    const unsigned char last_mask = is_ascii_letter(last) ? 0x20 : 0x00;
    return {first_mask, static_cast<unsigned char>(first | first_mask), last_mask,
            static_cast<unsigned char>(last | last_mask)};
}

std::size_t next_end_bytes_candidate(std::string_view text, std::size_t length, std::size_t from,
                                     const EndBytes& ends) {
    // Also keeps text.size() - length from wrapping below zero.
    if (length == 0 || text.size() < length || from > text.size() - length) {
        return std::string_view::npos;
    }
    const std::size_t last_start = text.size() - length;  // last index a needle can begin at
    const char* data = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i first_or = _mm_set1_epi8(static_cast<char>(ends.first_mask));
    const __m128i last_or = _mm_set1_epi8(static_cast<char>(ends.last_mask));
    const __m128i first_eq = _mm_set1_epi8(static_cast<char>(ends.first_key));
    const __m128i last_eq = _mm_set1_epi8(static_cast<char>(ends.last_key));
    // Runs only while all sixteen starts i..i+15 are at most last_start. The tail load then ends
    // at text.size() - 1. With 40 bytes and length 6, last_start is 34, so the loop does i = 0 and
    // 16, and the byte loop does 32 to 34.
    while (i + 16 <= last_start + 1) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, first_or), first_eq),
                                          _mm_cmpeq_epi8(_mm_or_si128(tail, last_or), last_eq));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
            // Bit k of the mask is start i + k, so the lowest set bit is the earliest candidate.
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        i += 16;
    }
#endif
    for (; i <= last_start; ++i) {
        if ((static_cast<unsigned char>(data[i]) | ends.first_mask) == ends.first_key &&
            (static_cast<unsigned char>(data[i + length - 1]) | ends.last_mask) == ends.last_key) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace notepics::detail
