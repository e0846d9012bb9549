/*
 * Tests picture_container_end, which sorts a body of bytes into a whole picture, a cut one, or one
 * whose container it does not frame. Each picture comes from a picture_samples builder that wraps
 * a payload. The tests check four things: that every shorter prefix of a picture is cut, that
 * bytes after the end still count as whole, that format-specific traps are handled, and that
 * bodies of no known container stay not_framed.
 */
#include "download/picture_container.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "picture_samples.h"

namespace notepics {
namespace {

using testing::sample_gif;
using testing::sample_jpeg;
using testing::sample_png;
using testing::sample_webp;

// Views the characters as unsigned bytes in place, without a copy, so the span is only good while
// `bytes` points at live storage during the call.
ContainerEnd end_of(std::string_view bytes) {
    return picture_container_end(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Used only in failure messages. The "?" after the switch covers a value outside the three
// enumerators.
const char* name_of(ContainerEnd end) {
    switch (end) {
        case ContainerEnd::not_framed:
            return "not framed";
        case ContainerEnd::whole:
            return "whole";
        case ContainerEnd::cut:
            return "cut";
    }
    return "?";
}

// Payloads that look like framing: markers, chunk types, trailers.
const std::string kAwkwardPayload =
    std::string("\xFF\xD9 IEND ; \0\xFF\xFF\xD8\xFF", 15) + std::string(300, '\xFF') + "end";

// A label for SCOPED_TRACE paired with the builder. Each sample function taking a string_view and
// returning a string converts to the std::function.
struct Format {
    std::string_view name;
    std::function<std::string(std::string_view)> make;
};

const Format kFormats[] = {
    {"WebP", sample_webp},
    {"PNG", sample_png},
    {"JPEG", sample_jpeg},
    {"GIF", sample_gif},
};

// Payload sizes are 0, 1 and 318 (15 + 300 + 3 for kAwkwardPayload). Prefixes start at length 1
// because an empty body is not_framed rather than cut. ASSERT stops at the first wrong prefix, so
// one fault cannot flood the output with hundreds of failures.
TEST(PictureContainerEnd, AWholePictureIsWholeAndEveryShorterPieceOfItIsCut) {
    for (const Format& format : kFormats) {
        for (const std::string_view payload :
             {std::string_view(""), std::string_view("a"), std::string_view(kAwkwardPayload)}) {
            SCOPED_TRACE(std::string(format.name) + " with a payload of " +
                         std::to_string(payload.size()) + " bytes");
            const std::string picture = format.make(payload);
            EXPECT_EQ(end_of(picture), ContainerEnd::whole);
            for (std::size_t length = 1; length < picture.size(); ++length) {
                ASSERT_EQ(end_of(std::string_view(picture).substr(0, length)), ContainerEnd::cut)
                    << "the first " << length << " of " << picture.size() << " bytes";
            }
        }
    }
}

// Trailing zeros, 0xFF fill, plain text, or a second whole picture of the same format must all
// leave the first picture whole.
TEST(PictureContainerEnd, BytesAfterTheEndAreAllowed) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string picture = format.make("picture");
        for (const std::string& after :
             {std::string(4096, '\0'), std::string(7, '\xFF'), std::string("appended data"),
              format.make("a second one")}) {
            EXPECT_EQ(end_of(picture + after), ContainerEnd::whole);
        }
    }
}

TEST(PictureContainerEnd, FollowsTheFramingWhereTheFormatHasPitfalls) {
    const std::string jpeg = sample_jpeg("picture");
    const std::string jpeg_body = jpeg.substr(2);  // after FF D8
    // A camera segment (APP1) holding a whole thumbnail, FF D9 and all.
    const std::string thumbnail = sample_jpeg("thumbnail");
    // The APP1 length is big-endian and counts its own two bytes. For example, a 300-byte
    // thumbnail gives 302, written as 0x01 0x2E. The FF D9 inside the thumbnail must be skipped as
    // segment content rather than taken as the picture's end.
    const std::string camera_data = std::string("\xFF\xE1", 2) +
                                    static_cast<char>((thumbnail.size() + 2) >> 8) +
                                    static_cast<char>(thumbnail.size() + 2) + thumbnail;
    const std::string with_thumbnail = std::string("\xFF\xD8", 2) + camera_data + jpeg_body;
    const std::string png = sample_png("picture");
    const std::string gif = sample_gif("picture");
    const std::string webp_odd = sample_webp("odd");  // 3 bytes, padded to 4
    // Cutting just after, or 10 bytes after, the thumbnail segment must still be cut. Lengths that
    // run past the data, such as a PNG length with the top bit set or a RIFF size near 2^32, must
    // give cut and not whole or a wrapped offset.
    const struct {
        std::string_view label;
        std::string bytes;
        ContainerEnd expected;
    } cases[] = {
        {"JPEG with a thumbnail", with_thumbnail, ContainerEnd::whole},
        {"JPEG cut right after its thumbnail", with_thumbnail.substr(0, 2 + camera_data.size()),
         ContainerEnd::cut},
        {"JPEG cut after a thumbnail's end marker",
         with_thumbnail.substr(0, 2 + camera_data.size() + 10), ContainerEnd::cut},
        {"JPEG with stray bytes between segments",
         jpeg.substr(0, 20) + std::string("\0\0junk", 6) + jpeg.substr(20), ContainerEnd::whole},
        {"JPEG whose second, appended JPEG is cut", jpeg + jpeg.substr(0, jpeg.size() - 1),
         ContainerEnd::cut},
        {"JPEG whose segment runs past the end", std::string("\xFF\xD8\xFF\xFE\x10\0", 6) + "ab",
         ContainerEnd::cut},
        {"PNG without its IEND chunk", png.substr(0, png.size() - 12), ContainerEnd::cut},
        {"PNG with a chunk length over 2^31",
         png.substr(0, 8) + std::string("\x80\0\0\0IEND\0\0\0\0", 12), ContainerEnd::cut},
        {"GIF87a", "GIF87a" + gif.substr(6), ContainerEnd::whole},
        {"GIF with a byte where a block should begin", gif.substr(0, gif.size() - 1) + "x;",
         ContainerEnd::cut},
        {"GIF without its trailer", gif.substr(0, gif.size() - 1), ContainerEnd::cut},
        {"WebP with an odd size and its pad byte", webp_odd, ContainerEnd::whole},
        {"WebP with an odd size, the pad byte missing", webp_odd.substr(0, webp_odd.size() - 1),
         ContainerEnd::cut},
        {"RIFF size over 4 GiB away", std::string("RIFF\xFF\xFF\xFF\xFFWEBP", 12),
         ContainerEnd::cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // name_of turns both results into words so that the failure message shows the difference
        // in readable form.
        EXPECT_EQ(end_of(c.bytes), c.expected)
            << name_of(end_of(c.bytes)) << " instead of " << name_of(c.expected);
    }
}

// Short bodies with no complete container signature must not be read as framed, including a lone
// end marker and near-misses of the RIFF and GIF signatures.
TEST(PictureContainerEnd, LeavesOtherBodiesAlone) {
    for (const std::string& bytes :
         {std::string(), std::string("picture a"), std::string("<html>"),
          std::string("BM\x3A\0\0\0", 6), std::string("\0\0\0\x0C", 4), std::string("\xFF\xD9", 2),
          std::string("RIFT"), std::string("GIF90a...;")}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(end_of(bytes), ContainerEnd::not_framed);
    }
}

}  // namespace
}  // namespace notepics
