// What a code-page back end provides, inside the text library: the
// conversion of code units for one code page or named charset, and nothing
// else. codepage.cpp builds every routine of codepage.h on these, with the
// rules they share: where an input ends (first zero byte, first NUL unit),
// the NUL unit after a result, UTF-16LE byte order, code page 0. Each back
// end defines all of them once: codepage_icu.cpp with ICU,
// codepage_win32.cpp with the system's own converters.
//
// Code page numbers are Windows numbers and never 0 here. The mapping is the
// one codepage.h states: an invalid byte becomes U+FFFD, a character the code
// page lacks (a surrogate without partner as well) becomes "?".
//
//   decode_code_page("\xE4\xB8\xAD", 65001) == u"\u4E2D"
//   encode_code_page(u"\u4E2D", 936) == "\xD6\xD0"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace notepics {

// The program's code page, GBK, whatever the system's.
inline constexpr int kGbkCodePage = 936;

// UTF-16 units of all of `bytes` in `code_page`, zero bytes converted as any
// other; empty when there is no such code page or the conversion fails. The
// result may end anywhere after the first NUL unit it holds: the callers cut
// there.
std::u16string decode_code_page(std::string_view bytes, int code_page);

// Decodes GBK `bytes` (no zero byte) from `in` on into `out`, stopping at
// the first character boundary (gbk_character_end) at or past `limit`
// (<= bytes.size()), and moves `in` there. `out` needs room for limit - in
// units, and one more when `limit` is not the end (a GBK byte never gives
// more than one unit, the last character may end one byte past `limit`);
// units past the count may have been overwritten. A byte that is not zero
// never gives a NUL unit. The count of units, or nothing when the
// converter fails.
//   std::size_t in = 0;  decode_gbk("a\xD6\xD0", in, 2, out) == 2, in == 3
std::optional<std::size_t> decode_gbk(std::string_view bytes, std::size_t& in, std::size_t limit,
                                      char16_t* out);

// Where the GBK character that starts at `at` (< bytes.size()) ends. A byte
// 81..FE goes with the byte after it: its trail byte, or else a byte that
// never starts a pair and is read again on its own (below 40, 7F, FF). Any
// other byte stands alone. Either way both converters are between
// characters after them, so a text may be decoded in pieces cut there.
constexpr std::size_t gbk_character_end(std::string_view bytes, std::size_t at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const bool lead = byte >= 0x81 && byte <= 0xFE;
    return lead && at + 1 < bytes.size() ? at + 2 : at + 1;
}

// Bytes in `code_page` of `units` (no NUL unit); empty when there is no such
// code page or the conversion fails. The bytes may hold zero bytes (UTF-16
// code pages do): the callers cut there.
Text encode_code_page(std::u16string_view units, int code_page);

// The units of a charset known by name, and whether it is UTF-8 (whose
// byte-order mark the callers drop).
struct CharsetUnits {
    std::u16string units;
    bool utf8 = false;
};

// UTF-16 units of all of `bytes` in the charset `name` names (not empty, no
// zero byte): a converter name or alias, compared without regard to case and
// punctuation; with the system's converters, a converter name or a web label
// of the label table. As decode_code_page, the units may end anywhere after
// the first NUL unit. Nothing when the converters know no such charset.
std::optional<CharsetUnits> decode_charset(std::string_view bytes, std::string_view name);

// Whether this platform's converters serve `converter` (a name of the label
// table, charset_labels.cpp): every one with ICU, those of a code page the
// system has on Windows.
bool converter_available(std::string_view converter);

// A unit that is half of a character beyond the first 65536.
constexpr bool is_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Whether `first` and `second` are the two halves of one character.
constexpr bool is_surrogate_pair(char16_t first, char16_t second) {
    return first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF;
}

}  // namespace notepics
