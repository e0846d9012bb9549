// The picture container check on arbitrary bytes, as a picture server may
// send them: it must end without reading outside the bytes, whatever
// lengths and markers they hold, and its answer must hold up:
// - bytes after the end of a whole container (zero bytes, as padding) keep
//   it whole;
// - a body no known container frames stays so whatever follows it;
// - the empty body is framed by none.
//
// Input: the body.

#include <cstdint>
#include <span>
#include <vector>

#include "download/picture_container.h"
#include "fuzz_support.h"

namespace notepics {
namespace {

NOTEPICS_FUZZ_ORACLE void check(std::span<const std::uint8_t> body) {
    const ContainerEnd end = picture_container_end(body);
    FUZZ_CHECK(!body.empty() || end == ContainerEnd::not_framed);
    if (end == ContainerEnd::cut) {
        return;
    }
    std::vector<std::uint8_t> longer(body.begin(), body.end());
    longer.insert(longer.end(), 64, 0);
    FUZZ_CHECK(picture_container_end(longer) == end);
    if (end == ContainerEnd::not_framed && !body.empty()) {
        longer.resize(body.size());
        longer.insert(longer.end(), {0xFF, 0xD9, 'I', 'E', 'N', 'D', ';'});
        FUZZ_CHECK(picture_container_end(longer) == ContainerEnd::not_framed);
    }
}

}  // namespace
}  // namespace notepics

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    notepics::check(std::span<const std::uint8_t>(data, size));
    return 0;
}
