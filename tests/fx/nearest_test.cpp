// nearest_test.cpp -- the roundings to the nearest 32-bit integer set against a plain rounding with
// x86's rule for what does not fit, on a table of edges and on random values. The wasm build rounds
// with its own instructions, the x86 builds with SSE2's conversions: both must give these bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fx/nearest.h"

namespace {

constexpr int32_t OUT_OF_RANGE = INT32_MIN;  // x86's answer for NaN and what does not fit

// Halves to even (the default rounding mode), and 0x80000000 where the rounded value is not an int32.
template <typename Real>
int32_t plain_nearest(Real value)
{
    const Real r = std::nearbyint(value);
    if (!(r >= Real(-2147483648.0) && r < Real(2147483648.0))) return OUT_OF_RANGE;
    return static_cast<int32_t>(r);
}

template <typename Real>
Real next_below(Real value)
{
    return std::nextafter(value, -std::numeric_limits<Real>::infinity());
}

template <typename Real>
Real next_above(Real value)
{
    return std::nextafter(value, std::numeric_limits<Real>::infinity());
}

// Values where roundings go wrong: halves either side of 0 and at the ends of the range, the
// neighbours of halves, the edges of the range, signed zeros, tiny and huge values, NaN, infinities.
template <typename Real>
std::vector<Real> edge_values()
{
    using Limits = std::numeric_limits<Real>;
    std::vector<Real> values = {Real(0.0), Real(-0.0), Real(0.5), Real(-0.5), Real(1.5), Real(-1.5), Real(2.5),
                                Real(-2.5), Real(3.5), Real(-3.5), Real(1.0), Real(-1.0), Real(4194304.5),
                                Real(-4194304.5), Real(8388607.5), Real(8388608.0), Real(16777217.0),
                                Real(2147483648.0), Real(-2147483648.0), Real(4294967296.0), Real(-4294967296.0),
                                Real(1e30), Real(-1e30), Limits::max(), Limits::lowest(), Limits::min(),
                                Limits::denorm_min(), -Limits::denorm_min(), Limits::infinity(), -Limits::infinity(),
                                Limits::quiet_NaN(), -Limits::quiet_NaN()};
    for (Real half : {Real(0.5), Real(-0.5), Real(1.5), Real(-1.5), Real(8388607.5)}) {
        values.push_back(next_below(half));
        values.push_back(next_above(half));
    }
    for (Real edge : {Real(2147483648.0), Real(-2147483648.0)}) {
        values.push_back(next_below(edge));
        values.push_back(next_above(edge));
    }
    if (sizeof(Real) == 8) {
        // Doubles have the halves beside the range's ends: 2^31 - 0.5 rounds (to even) out of it,
        // -2^31 - 0.5 into it.
        for (double value : {2147483647.0, 2147483647.5, 2147483646.5, 2147483647.4999998, -2147483647.5,
                             -2147483648.5, -2147483648.4999998, -2147483648.5000002, -2147483649.0})
            values.push_back(static_cast<Real>(value));
    }
    return values;
}

// Random values: raw bit patterns (every exponent, NaNs among them), values near the range's
// ends, and whole numbers and halves of every size up to it.
template <typename Real, typename Bits>
std::vector<Real> random_values(uint32_t seed, int32_t count)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> near_end(2147483000.0, 2147484500.0);
    std::vector<Real> values;
    for (int32_t n = 0; n < count; ++n) {
        Real value;
        switch (n % 4) {
        case 0: {
            const Bits bits = static_cast<Bits>(random());
            std::memcpy(&value, &bits, sizeof(value));
            break;
        }
        case 1: value = static_cast<Real>(random() % 2 ? near_end(random) : -near_end(random)); break;
        case 2: value = static_cast<Real>(std::ldexp(static_cast<double>(random() % 4096) + 0.5, -static_cast<int>(random() % 12))); break;
        default: {
            const double whole = std::ldexp(1.0, static_cast<int>(random() % 32)) + static_cast<double>(random() % 4096);
            value = static_cast<Real>((random() % 2 ? whole : -whole) + (random() % 2 ? 0.5 : 0.0));
            break;
        }
        }
        values.push_back(value);
    }
    return values;
}

template <typename Real>
std::vector<Real> all_cases()
{
    std::vector<Real> values = edge_values<Real>();
    const std::vector<Real> more =
        sizeof(Real) == 8 ? random_values<Real, uint64_t>(21, 20000) : random_values<Real, uint32_t>(22, 20000);
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

TEST(Nearest, OneFloatOrDoubleRoundsAsThePlainRounding)
{
    for (float value : all_cases<float>()) ASSERT_EQ(nearest_int(value), plain_nearest(value)) << std::hexfloat << value;
    for (double value : all_cases<double>()) ASSERT_EQ(nearest_int(value), plain_nearest(value)) << std::hexfloat << value;
}

#if defined(__SSE2__)
// Each value in every lane, beside different neighbours: a lane's result is its own value's.
TEST(Nearest, FourFloatsRoundLaneByLane)
{
    const std::vector<float> values = all_cases<float>();
    const size_t count = values.size();
    for (size_t k = 0; k < count; ++k) {
        float lanes[4];
        for (size_t lane = 0; lane < 4; ++lane) lanes[lane] = values[(k + lane * 7919) % count];
        int32_t results[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(results), nearest_epi32(_mm_loadu_ps(lanes)));
        for (size_t lane = 0; lane < 4; ++lane)
            ASSERT_EQ(results[lane], plain_nearest(lanes[lane])) << "lane " << lane << " " << std::hexfloat << lanes[lane];
    }
}

TEST(Nearest, TwoDoublesRoundIntoTheLowLanesAndZeroTheHighOnes)
{
    const std::vector<double> values = all_cases<double>();
    const size_t count = values.size();
    for (size_t k = 0; k < count; ++k) {
        const double lanes[2] = {values[k], values[(k + 7919) % count]};
        int32_t results[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(results), nearest_pd_epi32(_mm_loadu_pd(lanes)));
        for (size_t lane = 0; lane < 2; ++lane)
            ASSERT_EQ(results[lane], plain_nearest(lanes[lane])) << "lane " << lane << " " << std::hexfloat << lanes[lane];
        ASSERT_EQ(results[2], 0) << std::hexfloat << lanes[0] << " " << lanes[1];
        ASSERT_EQ(results[3], 0) << std::hexfloat << lanes[0] << " " << lanes[1];
    }
}
#endif

}  // namespace
