// The wholeness check of a downloaded picture, on a JPEG of the size the
// service serves (about 200 KiB) and on one of 16 MiB: its walk over the
// entropy-coded data reads every byte, so it is the costliest container.
// Compare with the download itself (workflow_bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "download/picture_container.h"

namespace notepics {
namespace {

// A JPEG around `size` bytes of random entropy-coded data, every 0xFF in it
// stuffed as in a real scan.
std::vector<std::uint8_t> jpeg_of(std::size_t size) {
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h',  'i',  0xFF,
                                      0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    std::mt19937 random(7);
    while (jpeg.size() < size) {
        const auto byte = static_cast<std::uint8_t>(random());
        jpeg.push_back(byte);
        if (byte == 0xFF) {
            jpeg.push_back(0x00);
        }
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

void BM_JpegWholenessCheck(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = jpeg_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(picture_container_end(std::span(jpeg)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpeg.size()));
}
BENCHMARK(BM_JpegWholenessCheck)->Arg(200 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace notepics

BENCHMARK_MAIN();
