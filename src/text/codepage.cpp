// The code-page routines over the back end's conversions of code units
// (codepage_backend.h): where an input ends, the NUL unit after a result,
// UTF-16LE byte order and the system code page are decided here, once for
// both back ends.
#include "text/codepage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "text/codepage_backend.h"

namespace notepics {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::string_view as_chars(const ByteBuffer& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes before the first zero byte.
std::string_view before_zero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// The units before the first NUL unit.
std::u16string_view before_nul(std::u16string_view units) {
    return units.substr(0, units.find(u'\0'));
}

// Code page 0 is the system code page, which for this program is GBK.
int resolved(int code_page) {
    return code_page == 0 ? kGbkCodePage : code_page;
}

// The whole UTF-16LE units of `bytes` before the first NUL unit (a trailing
// odd byte dropped), read into `copy`: the bytes are not char16_t objects,
// so they are copied rather than viewed as such.
std::u16string_view units_before_nul(const ByteBuffer& bytes, std::u16string& copy) {
    copy.resize(bytes.size() / 2);
    if (copy.empty()) {
        return {};
    }
    if constexpr (kLittleEndian) {
        std::memcpy(copy.data(), bytes.data(), 2 * copy.size());
    } else {
        for (std::size_t i = 0; i < copy.size(); ++i) {
            copy[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    }
    return before_nul(copy);
}

// Appends `units` to `bytes` low byte first.
void append_little_endian(ByteBuffer& bytes, std::u16string_view units) {
    if constexpr (kLittleEndian) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(units.data());
        bytes.insert(bytes.end(), first, first + 2 * units.size());
    } else {
        for (const char16_t unit : units) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    }
}

// `units` as UTF-16LE bytes, followed by one NUL unit when `terminate` is
// set; empty when there are no units.
ByteBuffer to_little_endian(std::u16string_view units, bool terminate) {
    ByteBuffer bytes;
    if (units.empty()) {
        return bytes;
    }
    bytes.reserve(2 * units.size() + 2);
    append_little_endian(bytes, units);
    if (terminate) {
        bytes.insert(bytes.end(), {0, 0});
    }
    return bytes;
}

// GBK is decoded in pieces of this many bytes through a stack buffer, so
// that a large text costs no temporary copy of its own size.
constexpr std::size_t kPiece = 16384;

// GBK `bytes` (no zero byte, not empty) as UTF-16LE units and one NUL unit;
// empty when nothing converts.
ByteBuffer gbk_to_utf16le(std::string_view bytes) {
    ByteBuffer result;
    result.reserve(2 * bytes.size() + 2);
    char16_t piece[kPiece + 1];
    for (std::size_t in = 0; in < bytes.size();) {
        const std::optional<std::size_t> count =
            decode_gbk(bytes, in, std::min(bytes.size(), in + kPiece), piece);
        if (!count) {
            return {};
        }
        append_little_endian(result, {piece, *count});
    }
    if (result.empty()) {
        return {};
    }
    result.insert(result.end(), {0, 0});
    return result;
}

// UTF-16LE units of `bytes` up to the first zero byte, then one NUL unit;
// empty when nothing converts.
ByteBuffer to_utf16(std::string_view bytes, int code_page) {
    bytes = before_zero(bytes);
    if (bytes.empty()) {
        return {};
    }
    if (code_page == kGbkCodePage) {
        return gbk_to_utf16le(bytes);
    }
    return to_little_endian(before_nul(decode_code_page(bytes, code_page)), true);
}

// Bytes in `code_page` of `units` (no NUL unit) up to the first zero byte.
Text to_code_page(std::u16string_view units, int code_page) {
    if (units.empty()) {
        return {};
    }
    Text encoded = encode_code_page(units, code_page);
    encoded.resize(std::min(encoded.find('\0'), encoded.size()));
    return encoded;
}

}  // namespace

ByteBuffer ansi_to_utf16(std::string_view text, bool strip) {
    ByteBuffer units = to_utf16(text, kGbkCodePage);
    if (strip && !units.empty()) {
        units.resize(units.size() - 2);  // the only NUL unit is the last one
    }
    return units;
}

Text utf16_to_ansi(const ByteBuffer& bytes) {
    return utf16_to_code_page(bytes, kGbkCodePage, true);
}

ByteBuffer code_page_to_utf16(const ByteBuffer& bytes, int code_page) {
    return to_utf16(as_chars(bytes), resolved(code_page));
}

ByteBuffer cut_utf16_at_nul(const ByteBuffer& bytes, bool keep_terminator) {
    std::u16string copy;
    return to_little_endian(units_before_nul(bytes, copy), keep_terminator);
}

Text utf16_to_code_page(const ByteBuffer& bytes, int code_page, bool use_code_page) {
    std::u16string copy;
    return to_code_page(units_before_nul(bytes, copy),
                        use_code_page ? resolved(code_page) : kGbkCodePage);
}

std::string gbk_to_utf8(std::string_view text) {
    return to_code_page(gbk_to_utf16_units(text), kUtf8CodePage);
}

std::u16string gbk_to_utf16_units(std::string_view text) {
    text = before_zero(text);
    std::u16string units(text.size(), u'\0');
    units.resize(gbk_to_utf16_units(text, units.data()));
    return units;
}

std::size_t gbk_to_utf16_units(std::string_view text, char16_t* out) {
    text = before_zero(text);
    std::size_t in = 0;
    return decode_gbk(text, in, text.size(), out).value_or(0);
}

Text utf16_units_to_gbk(std::u16string_view units) {
    return to_code_page(before_nul(units), kGbkCodePage);
}

std::optional<ByteBuffer> charset_to_utf16(const ByteBuffer& bytes, std::string_view label) {
    if (label.empty() || label.find('\0') != std::string_view::npos) {
        return std::nullopt;  // an empty name would open the default converter
    }
    const std::optional<CharsetUnits> decoded = decode_charset(as_chars(bytes), label);
    if (!decoded) {
        return std::nullopt;
    }
    std::u16string_view units = before_nul(decoded->units);
    if (decoded->utf8 && !units.empty() && units.front() == u'\uFEFF') {
        units.remove_prefix(1);  // a byte-order mark, no character of the text
    }
    return to_little_endian(units, false);
}

}  // namespace notepics
