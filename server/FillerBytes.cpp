#include "server/FillerBytes.h"

#include <array>

namespace {

// Twice the period, so that at(offset) can hand out a full period from any phase.
std::array<char, 2 * FillerBytes::kPeriod> makePattern()
{
    std::array<char, 2 * FillerBytes::kPeriod> bytes{};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < FillerBytes::kPeriod; ++i) {
        // xorshift64*: cheap, deterministic across platforms.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        bytes[i] = static_cast<char>((state * 0x2545F4914F6CDD1Dull) >> 56);
    }
    for (std::size_t i = 0; i < FillerBytes::kPeriod; ++i)
        bytes[FillerBytes::kPeriod + i] = bytes[i];
    return bytes;
}

const std::array<char, 2 * FillerBytes::kPeriod> pattern = makePattern();

} // namespace

const char* FillerBytes::at(std::uint64_t offset)
{
    return pattern.data() + offset % kPeriod;
}
