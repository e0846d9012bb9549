// The code-page back end (codepage_backend.h) over ICU's converters, with
// GBK through tables of its own that ICU fills.
#include "text/codepage_backend.h"

#include "text/ascii_runs.h"
#include "text/c_owner.h"
#include "text/gbk_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace notepics {

namespace {

using ConverterPtr = COwner<UConverter, ucnv_close>;
using UnicodeSetPtr = COwner<USet, uset_close>;

// Writes the substitute for every character a code page lacks. ICU's own
// substitute callback writes nothing for invisible characters (zero-width
// space, soft hyphen, variation selectors); here they become "?" as well.
void substitute_unmappable(const void* /*context*/, UConverterFromUnicodeArgs* args,
                           const UChar* /*units*/, int32_t /*length*/, UChar32 /*code_point*/,
                           UConverterCallbackReason reason, UErrorCode* status) {
    if (reason <= UCNV_IRREGULAR) {
        *status = U_ZERO_ERROR;
        ucnv_cbFromUWriteSub(args, 0, status);
    }
}

ConverterPtr open_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    // Characters a code page lacks come out as "?".
    UErrorCode subst_status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), "?", 1, &subst_status);
    ucnv_setFromUCallBack(converter.get(), substitute_unmappable, nullptr, nullptr, nullptr,
                          &subst_status);
    return converter;
}

ConverterPtr open_code_page(int code_page) {
    switch (code_page) {
        case kGbkCodePage:
            return open_converter(kGbkConverter);
        case 65001:
            return open_converter("UTF-8");
        case 1200:
            return open_converter("UTF-16LE");
        case 1201:
            return open_converter("UTF-16BE");
        default:
            break;
    }
    for (const char* prefix : {"windows-", "cp", "ibm-"}) {
        const std::string name = prefix + std::to_string(code_page);
        if (ConverterPtr converter = open_converter(name.c_str())) {
            return converter;
        }
    }
    return nullptr;
}

// One converter per code page and thread, opened on first use.
UConverter* converter_for(int code_page) {
    thread_local std::unordered_map<int, ConverterPtr> converters;
    auto found = converters.find(code_page);
    if (found == converters.end()) {
        found = converters.emplace(code_page, open_code_page(code_page)).first;
    }
    return found->second.get();
}

// Conversions write their output in pieces of this many units or bytes
// through a stack buffer.
constexpr std::size_t kChunk = 16384;

// UTF-16 units of `bytes`, up to a NUL unit the converter itself might
// produce; empty on failure.
std::u16string decode(UConverter* converter, std::string_view bytes) {
    ucnv_resetToUnicode(converter);
    std::u16string result;
    // Enough for every code page that gives at most one unit per byte; the
    // pages past the units written are never touched.
    result.reserve(bytes.size() + 1);
    UChar units[kChunk];
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    UErrorCode status = U_ZERO_ERROR;
    do {
        status = U_ZERO_ERROR;
        UChar* target = units;
        ucnv_toUnicode(converter, &target, units + kChunk, &source, end, nullptr, true, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
            ucnv_resetToUnicode(converter);
            return {};
        }
        const UChar* const written = target;
        const UChar* const nul = std::find(static_cast<const UChar*>(units), written, UChar{0});
        result.append(units, static_cast<std::size_t>(nul - units));
        if (nul != written) {
            ucnv_resetToUnicode(converter);
            return result;
        }
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    return result;
}

// Bytes in the converter's code page of `units` (no NUL unit); empty on
// failure.
Text encode(UConverter* converter, std::u16string_view units) {
    ucnv_resetFromUnicode(converter);
    Text result;
    // Enough for every unit; the pages past the bytes written are never touched.
    result.reserve(units.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter)));
    char out[2 * kChunk];
    const UChar* source = units.data();
    const UChar* const end = source + units.size();
    UErrorCode status = U_ZERO_ERROR;
    do {
        status = U_ZERO_ERROR;
        char* target = out;
        ucnv_fromUnicode(converter, &target, out + sizeof out, &source, end, nullptr, true,
                         &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
            ucnv_resetFromUnicode(converter);
            return {};
        }
        result.append(out, static_cast<std::size_t>(target - out));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    return result;
}

// GBK through lookup tables filled from the system code page's converter
// once, at first use, so that ICU stays the authority for every mapping.
// ASCII never reaches them (widen_ascii / narrow_ascii copy it directly);
// what they cannot answer alone (a byte that starts no two-byte code, a
// surrogate) goes to the converter itself, a short stretch at a time.
class GbkTables {
  public:
    static const GbkTables& instance() {
        static const GbkTables tables;
        return tables;
    }

    // The unit of the two-byte code `lead` `trail`; 0 when the code does not
    // decode to exactly one unit on its own.
    char16_t decode_pair(unsigned char lead, unsigned char trail) const {
        return lead >= kFirstLead && lead <= kLastLead
                   ? pair_units_[(lead - kFirstLead) * 256u + trail]
                   : u'\0';
    }

    // GBK bytes of a unit of 0x80 or above: a lead byte in the high half and
    // a trail byte in the low half, or one byte alone; 0 for a surrogate.
    std::uint16_t encode_unit(char16_t unit) const { return unit_bytes_[unit]; }

    bool ready() const { return ready_; }

  private:
    static constexpr unsigned kFirstLead = 0x81;
    static constexpr unsigned kLastLead = 0xFE;
    static constexpr unsigned kLeads = kLastLead - kFirstLead + 1;

    GbkTables() : pair_units_(kLeads * 256u, u'\0'), unit_bytes_(0x10000, 0) {
        const ConverterPtr converter = open_converter(kGbkConverter);
        ready_ = converter != nullptr && fill_pairs(converter.get()) && fill_units(converter.get());
    }

    // Every possible two-byte code, decoded on its own.
    bool fill_pairs(UConverter* converter) {
        for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                UChar units[4];
                UChar* target = units;
                const char* source = pair;
                UErrorCode status = U_ZERO_ERROR;
                ucnv_toUnicode(converter, &target, units + 4, &source, pair + 2, nullptr, true,
                               &status);
                if (U_FAILURE(status)) {
                    return false;
                }
                if (target - units == 1 && units[0] != 0) {
                    pair_units_[(lead - kFirstLead) * 256u + trail] = units[0];
                }
            }
        }
        return true;
    }

    // Every unit from 0x80 on but the surrogates: those the converter maps
    // encoded in one call (the offsets tell which unit each byte came from),
    // the others are its substitute "?".
    bool fill_units(UConverter* converter) {
        const UnicodeSetPtr mapped(uset_openEmpty());
        UErrorCode set_status = U_ZERO_ERROR;
        ucnv_getUnicodeSet(converter, mapped.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &set_status);
        if (U_FAILURE(set_status)) {
            return false;
        }
        std::vector<UChar> units;
        for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
            if (is_surrogate(static_cast<char16_t>(unit))) {
                continue;
            }
            if (uset_contains(mapped.get(), static_cast<UChar32>(unit))) {
                units.push_back(static_cast<UChar>(unit));
            } else {
                unit_bytes_[unit] = '?';
            }
        }
        std::vector<char> bytes(units.size() * 4);
        std::vector<int32_t> offsets(bytes.size());
        char* target = bytes.data();
        const UChar* source = units.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter, &target, bytes.data() + bytes.size(), &source,
                         units.data() + units.size(), offsets.data(), true, &status);
        if (U_FAILURE(status)) {
            return false;
        }
        const std::size_t written = static_cast<std::size_t>(target - bytes.data());
        std::vector<std::uint8_t> lengths(units.size(), 0);
        std::vector<std::uint16_t> encoded(units.size(), 0);
        for (std::size_t k = 0; k < written; ++k) {
            const auto from = static_cast<std::size_t>(offsets[k]);
            if (offsets[k] < 0 || from >= units.size() || ++lengths[from] > 2) {
                return false;
            }
            encoded[from] = static_cast<std::uint16_t>((encoded[from] << 8) |
                                                       static_cast<unsigned char>(bytes[k]));
        }
        for (std::size_t k = 0; k < units.size(); ++k) {
            // One byte alone, or a pair whose first byte is a lead byte (so
            // that the high half tells the two apart).
            const bool usable = lengths[k] == 1 || (lengths[k] == 2 && encoded[k] >= 0x8100);
            if (!usable || encoded[k] == 0) {
                return false;
            }
            unit_bytes_[units[k]] = encoded[k];
        }
        return true;
    }

    std::vector<char16_t> pair_units_;
    std::vector<std::uint16_t> unit_bytes_;
    bool ready_ = false;
};

// Decodes `bytes[from, to)` with the converter itself, flushing at the end,
// into `out` (room for `to - from` units); the count, or nothing on failure.
std::optional<std::size_t> decode_stretch(UConverter* converter, std::string_view bytes,
                                          std::size_t from, std::size_t to, char16_t* out) {
    ucnv_resetToUnicode(converter);
    const char* source = bytes.data() + from;
    UChar* target = reinterpret_cast<UChar*>(out);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, target + (to - from), &source, bytes.data() + to, nullptr,
                   true, &status);
    if (U_FAILURE(status) || source != bytes.data() + to) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(target - reinterpret_cast<UChar*>(out));
}

// ASCII runs up to this long are copied one by one, longer ones handed to the
// vector routines.
constexpr std::size_t kShortRun = 4;

// Encodes `units` (no NUL unit) from `in` on into `out`, stopping at the
// first character boundary at or past `limit` (<= units.size()), and moves
// `in` there. `out` needs room for 2 * (limit - in + 1) bytes. The count of
// bytes, or nothing when the converter fails.
std::optional<std::size_t> encode_gbk_piece(std::u16string_view units, std::size_t& in,
                                            std::size_t limit, char* out) {
    const GbkTables& tables = GbkTables::instance();
    const std::size_t size = units.size();
    std::size_t written = 0;
    while (in < limit) {
        const std::size_t short_end = std::min(limit, in + kShortRun);
        while (in < short_end && units[in] < 0x80) {
            out[written++] = static_cast<char>(units[in++]);
        }
        if (in == short_end) {
            const std::size_t ascii = narrow_ascii(units.data() + in, limit - in, out + written);
            in += ascii;
            written += ascii;
        }
        while (in < limit && units[in] >= 0x80) {
            const std::uint16_t bytes = tables.ready() ? tables.encode_unit(units[in]) : 0;
            if (bytes == 0) {
                break;
            }
            if (bytes > 0xFF) {
                out[written++] = static_cast<char>(bytes >> 8);
            }
            out[written++] = static_cast<char>(bytes & 0xFF);
            ++in;
        }
        if (in >= limit || units[in] < 0x80) {
            continue;
        }
        // Surrogates: the converter pairs them or substitutes, one run at a
        // time, cut at `limit` only between two characters.
        std::size_t end = in + 1;
        while (end < size && is_surrogate(units[end]) &&
               (end < limit || is_surrogate_pair(units[end - 1], units[end]))) {
            ++end;
        }
        UConverter* converter = converter_for(kGbkCodePage);
        if (converter == nullptr) {
            return std::nullopt;
        }
        ucnv_resetFromUnicode(converter);
        const UChar* source = reinterpret_cast<const UChar*>(units.data() + in);
        const UChar* const source_end = reinterpret_cast<const UChar*>(units.data() + end);
        char* target = out + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter, &target, target + 2 * (end - in), &source, source_end, nullptr,
                         true, &status);
        if (U_FAILURE(status) || source != source_end) {
            return std::nullopt;
        }
        written = static_cast<std::size_t>(target - out);
        in = end;
    }
    return written;
}

// GBK bytes of all of `units` (no NUL unit), a piece at a time; empty when
// the converter fails.
Text encode_gbk(std::u16string_view units) {
    Text text;
    text.reserve(2 * units.size());
    char piece[2 * (kChunk + 1)];
    for (std::size_t in = 0; in < units.size();) {
        const std::optional<std::size_t> count =
            encode_gbk_piece(units, in, std::min(units.size(), in + kChunk), piece);
        if (!count) {
            return {};
        }
        text.append(piece, *count);
    }
    return text;
}

}  // namespace

std::u16string decode_code_page(std::string_view bytes, int code_page) {
    UConverter* converter = converter_for(code_page);
    return converter == nullptr ? std::u16string() : decode(converter, bytes);
}

std::optional<std::size_t> decode_gbk(std::string_view bytes, std::size_t& in, std::size_t limit,
                                      char16_t* out) {
    const GbkTables& tables = GbkTables::instance();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t written = 0;
    while (in < limit) {
        // ASCII: a short run byte by byte (between two-byte codes most runs
        // are short), a longer one by the vector routine.
        const std::size_t short_end = std::min(limit, in + kShortRun);
        while (in < short_end && data[in] < 0x80) {
            out[written++] = static_cast<char16_t>(data[in++]);
        }
        if (in == short_end) {
            const std::size_t ascii = widen_ascii(bytes.data() + in, limit - in, out + written);
            in += ascii;
            written += ascii;
        }
        // Two-byte codes, one table look-up each.
        while (in < limit && in + 1 < size && data[in] >= 0x80) {
            const char16_t unit = tables.ready() ? tables.decode_pair(data[in], data[in + 1]) : 0;
            if (unit == 0) {
                break;
            }
            out[written++] = unit;
            in += 2;
        }
        if (in >= limit || data[in] < 0x80) {
            continue;
        }
        // A code the table cannot answer: the converter decides, one
        // character at a time.
        const std::size_t end = gbk_character_end(bytes, in);
        UConverter* converter = converter_for(kGbkCodePage);
        if (converter == nullptr) {
            return std::nullopt;
        }
        const std::optional<std::size_t> units =
            decode_stretch(converter, bytes, in, end, out + written);
        if (!units) {
            return std::nullopt;
        }
        written += *units;
        in = end;
    }
    return written;
}

Text encode_code_page(std::u16string_view units, int code_page) {
    if (code_page == kGbkCodePage) {
        return encode_gbk(units);
    }
    UConverter* converter = converter_for(code_page);
    return converter == nullptr ? Text() : encode(converter, units);
}

std::optional<CharsetUnits> decode_charset(std::string_view bytes, std::string_view name) {
    const ConverterPtr converter = open_converter(std::string(name).c_str());
    if (converter == nullptr) {
        return std::nullopt;
    }
    CharsetUnits decoded{decode(converter.get(), bytes)};
    UErrorCode status = U_ZERO_ERROR;
    const char* own_name = ucnv_getName(converter.get(), &status);
    decoded.utf8 = U_SUCCESS(status) && std::strcmp(own_name, "UTF-8") == 0;
    return decoded;
}

// The label table names only converters ICU has.
bool converter_available(std::string_view /*converter*/) {
    return true;
}

}  // namespace notepics
