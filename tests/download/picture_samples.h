// Small pictures for the tests, one per container the program checks for
// wholeness: each carries `payload` inside a framing that is complete and
// valid (lengths, markers, CRCs), so that only a cut makes it incomplete.
// The payload may hold any bytes, zero and 0xFF included.
//
//   const std::string png = sample_png("picture a");   // whole
//   png.substr(0, png.size() / 2);                      // cut
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace notepics::testing {

// The CRC-32 of PNG chunks (and zlib).
inline std::uint32_t crc32_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

inline std::string big_endian_32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string little_endian_32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
    const std::string typed = std::string(type) + std::string(data);
    return big_endian_32(static_cast<std::uint32_t>(data.size())) + typed +
           big_endian_32(crc32_of(typed));
}

// A 1x1 PNG with the payload in a private chunk before the image data.
inline std::string sample_png(std::string_view payload) {
    const std::string header("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13);  // 1x1, 8-bit RGB
    // zlib: a stored block holding the filter byte and one pixel, then the
    // Adler-32 of those bytes.
    const std::string raw("\0\xFF\x80\0", 4);
    std::uint32_t sum = 1;
    std::uint32_t sum_of_sums = 0;
    for (const char byte : raw) {
        sum += static_cast<std::uint8_t>(byte);
        sum_of_sums += sum;
    }
    const std::string image = std::string("\x78\x01\x01\x04\x00\xFB\xFF", 7) + raw +
                              big_endian_32((sum_of_sums << 16) | sum);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) +
           png_chunk("nPic", payload) + png_chunk("IDAT", image) + png_chunk("IEND", "");
}

// A JPEG whose payload lies in a comment segment and, with every 0xFF
// stuffed, in the entropy-coded data of its scan, which also holds a
// restart marker; fill bytes come before the end-of-image marker.
inline std::string sample_jpeg(std::string_view payload) {
    const auto segment = [](char marker, std::string_view data) {
        const std::size_t length = data.size() + 2;
        return std::string{'\xFF', marker, static_cast<char>(length >> 8),
                           static_cast<char>(length)} +
               std::string(data);
    };
    std::string scan;
    for (const char byte : payload) {
        scan += byte;
        if (byte == '\xFF') {
            scan += '\0';
        }
    }
    return std::string("\xFF\xD8", 2) +
           segment('\xE0', std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) + segment('\xFE', payload) +
           segment('\xC0', std::string("\x08\0\1\0\1\1\1\x11\0", 9)) +
           segment('\xDA', std::string("\1\1\0\0\x3F\0", 6)) + scan + "\xFF\xD0" + scan +
           "\xFF\xFF\xD9";
}

// A 1x1 GIF89a with a graphic control extension, and the payload in a
// comment extension, split into sub-blocks.
inline std::string sample_gif(std::string_view payload) {
    std::string gif("GIF89a\1\0\1\0\x80\0\0", 13);  // a global table of 2 colours
    gif += std::string("\0\0\0\xFF\xFF\xFF", 6);
    gif += std::string("\x21\xF9\x04\0\0\0\0\0", 8);
    gif += "\x21\xFE";
    for (std::size_t at = 0; at < payload.size(); at += 255) {
        const std::string_view piece = payload.substr(at, 255);
        gif += static_cast<char>(piece.size());
        gif += piece;
    }
    gif += '\0';
    gif += std::string("\x2C\0\0\0\0\1\0\1\0\0", 10);
    gif += std::string("\x02\x02\x44\x01\0", 5);  // LZW code size 2, one sub-block
    gif += ';';
    return gif;
}

// A WebP: the RIFF container around a VP8L chunk holding the payload,
// padded to an even length.
inline std::string sample_webp(std::string_view payload) {
    std::string chunk = "VP8L" + little_endian_32(static_cast<std::uint32_t>(payload.size())) +
                        std::string(payload);
    if (payload.size() % 2 != 0) {
        chunk += '\0';
    }
    const std::string form = "WEBP" + chunk;
    return "RIFF" + little_endian_32(static_cast<std::uint32_t>(form.size())) + form;
}

}  // namespace notepics::testing
