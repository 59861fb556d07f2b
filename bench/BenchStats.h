#pragma once

#include <algorithm>
#include <vector>

// The figures the benchmark tables show for a set of timings: the median (the upper one of an even
// count) and the worst.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double worst(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}
