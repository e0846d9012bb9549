// Whether a picture's bytes reach the end their own container announces.
//
// A picture answer without a length ends when its connection closes, so a
// connection that breaks mid-picture looks like a complete answer. The
// common picture containers state where they end, and that is checked here,
// reading only their framing; nothing is decoded.
//
// - RIFF (WebP): "RIFF", then the size of what follows as 32 bits little
//   endian. The container ends 8 + size bytes in, one more when the size is
//   odd (RIFF pads every chunk to an even length).
// - PNG: the signature, then chunks (length, type, data, CRC) up to and
//   including the IEND chunk. The chunk lengths are followed; CRCs are not
//   checked.
// - JPEG: FF D8 FF, then marker segments and entropy-coded data up to the
//   end-of-image marker FF D9. Segment lengths are followed, so an FF D9
//   inside a segment (the thumbnail of the camera data) is not taken for the
//   end. Stray bytes between segments are passed over, as decoders do. A
//   further JPEG that follows directly (FF D8 FF: the second picture of a
//   multi-picture file, a gain map) is checked the same way.
// - GIF: "GIF87a" or "GIF89a", the screen descriptor with its colour table,
//   then extension and image blocks (each a run of sub-blocks) up to the
//   trailer 0x3B. A GIF that ends right after a block without the trailer
//   counts as cut, although a few old writers leave it out: an animation
//   cut between two of its pictures looks the same.
//
// Bytes after the end are allowed: real files carry padding or appended
// data there, and a body longer than its container lost nothing. A body
// that stops before the end counts as cut, and so does one whose framing
// breaks off where the format allows no byte of that kind: either way the
// picture is not whole. A body that stops inside a signature ("\x89PN")
// counts as that format cut short. Every other body is not framed by a
// container known here and is left alone.
//
//   picture_container_end(png_without_iend) == ContainerEnd::cut
//   picture_container_end(whole_jpeg + "padding") == ContainerEnd::whole
//   picture_container_end(bytes_of("<html>")) == ContainerEnd::not_framed
#pragma once

#include <cstdint>
#include <span>

namespace notepics {

enum class ContainerEnd {
    not_framed,  // no container known here: nothing to tell (the empty body too)
    whole,       // the container's end lies within the bytes
    cut,         // the bytes stop before the container's end, or its framing breaks
};

ContainerEnd picture_container_end(std::span<const std::uint8_t> bytes);

// True when `bytes` hold a picture container that is cut.
//   is_cut_picture(first_half_of_a_webp) == true
inline bool is_cut_picture(std::span<const std::uint8_t> bytes) {
    return picture_container_end(bytes) == ContainerEnd::cut;
}

}  // namespace notepics
