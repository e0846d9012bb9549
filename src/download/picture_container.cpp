#include "download/picture_container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace notepics {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Positions are 64 bits wide so that a length read from the bytes can be
// added without overflow.
using Position = std::uint64_t;

// Where a walk over the framing ended: the position just past the
// container's end, or nothing when the bytes stopped first (or the framing
// broke).
using End = std::optional<Position>;

constexpr std::uint8_t kJpegMark = 0xFF;
constexpr std::uint8_t kJpegStartOfImage = 0xD8;
constexpr std::uint8_t kJpegEndOfImage = 0xD9;
constexpr std::uint8_t kGifExtension = 0x21;
constexpr std::uint8_t kGifImage = 0x2C;
constexpr std::uint8_t kGifTrailer = 0x3B;

// The signature of each container; '?' in kRiff stands for any byte.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr std::string_view kJpegSignature("\xFF\xD8\xFF", 3);
constexpr std::string_view kGif87Signature("GIF87a");
constexpr std::string_view kGif89Signature("GIF89a");
constexpr std::string_view kRiffSignature("RIFF");

enum class Match { none, prefix, whole };

// Whether `bytes` begin with `signature`, or end inside it.
Match match_signature(Bytes bytes, std::string_view signature) {
    const std::size_t compared = std::min(bytes.size(), signature.size());
    for (std::size_t i = 0; i < compared; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(signature[i])) {
            return Match::none;
        }
    }
    return compared == signature.size() ? Match::whole : Match::prefix;
}

std::uint32_t big_endian_32(Bytes bytes, Position at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

std::uint32_t little_endian_32(Bytes bytes, Position at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
           (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

End riff_end(Bytes bytes) {
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    const Position size = little_endian_32(bytes, 4);
    return 8 + size + (size & 1);
}

End png_end(Bytes bytes) {
    // Each chunk: 4 bytes of length, 4 of type, the data, 4 of CRC.
    constexpr Position kLargestLength = 0x7FFFFFFF;
    Position at = kPngSignature.size();
    while (at + 8 <= bytes.size()) {
        const Position length = big_endian_32(bytes, at);
        if (length > kLargestLength) {
            return std::nullopt;
        }
        const Position next = at + 12 + length;
        if (bytes[at + 4] == 'I' && bytes[at + 5] == 'E' && bytes[at + 6] == 'N' &&
            bytes[at + 7] == 'D') {
            return next;
        }
        at = next;
    }
    return std::nullopt;
}

// One JPEG from its start-of-image marker at `at`.
End jpeg_end(Bytes bytes, Position at) {
    at += 2;
    const Position size = bytes.size();
    for (;;) {
        // A marker is 0xFF, any number of fill bytes 0xFF, and its code. In
        // entropy-coded data, and in stray bytes between segments, every
        // byte up to the next 0xFF is passed over.
        if (at < size) {
            const void* mark = std::memchr(bytes.data() + at, kJpegMark, size - at);
            at = mark == nullptr ? size : static_cast<const std::uint8_t*>(mark) - bytes.data();
        }
        while (at < size && bytes[at] == kJpegMark) {
            ++at;
        }
        if (at >= size) {
            return std::nullopt;
        }
        const std::uint8_t code = bytes[at++];
        if (code == kJpegEndOfImage) {
            return at;
        }
        // Markers without a segment: a stuffed zero byte of entropy-coded
        // data (FF 00), the restart markers D0-D7, TEM and a stray SOI.
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= kJpegStartOfImage)) {
            continue;
        }
        // A segment: two bytes of length, counting themselves.
        if (at + 2 > size) {
            return std::nullopt;
        }
        const Position length = (Position{bytes[at]} << 8) | bytes[at + 1];
        if (length >= 2) {
            at += length;
        }
    }
}

// Every JPEG in a row: a JPEG directly followed by another (FF D8 FF) ends
// where the last of them ends.
End jpegs_end(Bytes bytes) {
    Position at = 0;
    for (;;) {
        const End end = jpeg_end(bytes, at);
        if (!end || *end >= bytes.size() ||
            match_signature(bytes.subspan(*end), kJpegSignature) != Match::whole) {
            return end;
        }
        at = *end;
    }
}

// The sub-blocks from `at` up to and including their zero-length terminator.
End gif_sub_blocks_end(Bytes bytes, Position at) {
    while (at < bytes.size()) {
        const std::uint8_t length = bytes[at];
        at += 1 + Position{length};
        if (length == 0) {
            return at;
        }
    }
    return std::nullopt;
}

// The size of a colour table, when the flags byte says there is one.
Position gif_colour_table_size(std::uint8_t flags) {
    return (flags & 0x80) != 0 ? Position{3} << ((flags & 0x07) + 1) : 0;
}

End gif_end(Bytes bytes) {
    // Signature 6 bytes, screen descriptor 7: width, height, flags,
    // background colour, aspect ratio.
    constexpr Position kHeader = 13;
    if (bytes.size() < kHeader) {
        return std::nullopt;
    }
    Position at = kHeader + gif_colour_table_size(bytes[10]);
    while (at < bytes.size()) {
        const std::uint8_t introducer = bytes[at++];
        End blocks_end;
        if (introducer == kGifTrailer) {
            return at;
        }
        if (introducer == kGifExtension) {
            // The label, then the sub-blocks.
            blocks_end = gif_sub_blocks_end(bytes, at + 1);
        } else if (introducer == kGifImage) {
            // Left, top, width, height, flags; the local colour table; the
            // LZW code size; then the sub-blocks.
            constexpr Position kDescriptor = 9;
            if (at + kDescriptor > bytes.size()) {
                return std::nullopt;
            }
            at += kDescriptor + gif_colour_table_size(bytes[at + kDescriptor - 1]);
            blocks_end = gif_sub_blocks_end(bytes, at + 1);
        } else {
            return std::nullopt;  // no block begins with this byte
        }
        if (!blocks_end) {
            return std::nullopt;
        }
        at = *blocks_end;
    }
    return std::nullopt;
}

struct Container {
    std::string_view signature;
    End (*end)(Bytes bytes);
};

}  // namespace

ContainerEnd picture_container_end(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<Container, 5> kContainers = {{
        {kRiffSignature, riff_end},
        {kPngSignature, png_end},
        {kJpegSignature, jpegs_end},
        {kGif87Signature, gif_end},
        {kGif89Signature, gif_end},
    }};
    if (bytes.empty()) {
        return ContainerEnd::not_framed;
    }
    for (const Container& container : kContainers) {
        switch (match_signature(bytes, container.signature)) {
            case Match::none:
                continue;
            case Match::prefix:
                return ContainerEnd::cut;
            case Match::whole: {
                const End end = container.end(bytes);
                return end && *end <= bytes.size() ? ContainerEnd::whole : ContainerEnd::cut;
            }
        }
    }
    return ContainerEnd::not_framed;
}

}  // namespace notepics
