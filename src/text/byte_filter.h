// The vector filter under the byte searches: where a needle could begin,
// judged by its first and last bytes alone, sixteen places at a time where
// the processor has SSE2. Exact searches and searches that ignore ASCII case
// share it; the caller verifies each candidate.
//
//   const EndBytes ends = EndBytes::exact("needle");
//   std::size_t at = next_end_bytes_candidate(text, 6, 0, ends);  // npos: none
#pragma once

#include <cstddef>
#include <string_view>

namespace notepics::detail {

// A byte b of the text matches an end of the needle when (b | mask) == key:
// mask 0 asks for the byte itself; mask 0x20 on an ASCII letter lets both of
// its cases meet (and a few non-letters, which the verification weeds out).
struct EndBytes {
    unsigned char first_mask = 0;
    unsigned char first_key = 0;
    unsigned char last_mask = 0;
    unsigned char last_key = 0;

    // The needle's own first and last bytes. `needle` is not empty.
    static EndBytes exact(std::string_view needle);
    // The same, ASCII letters matching in either case.
    static EndBytes ignoring_ascii_case(std::string_view needle);
};

// The first index i >= from at which a needle of `length` bytes (at least
// one) fits in `text` and whose first and last bytes match `ends`;
// std::string_view::npos when there is none.
std::size_t next_end_bytes_candidate(std::string_view text, std::size_t length, std::size_t from,
                                     const EndBytes& ends);

}  // namespace notepics::detail
