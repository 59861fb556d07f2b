#pragma once

#include <cstddef>
#include <cstdint>

// The body of every test file: a fixed pseudo-random byte pattern that repeats
// every kPeriod bytes. It is incompressible, so no proxy or transfer coding can
// make a measurement look faster, and any window of up to kPeriod bytes starting
// at any offset is one contiguous slice of a static buffer.
class FillerBytes
{
public:
    static constexpr std::size_t kPeriod = 256 * 1024;

    // Pointer to the body bytes from offset on; at least kPeriod bytes are readable.
    static const char* at(std::uint64_t offset);
};
