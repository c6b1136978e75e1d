/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The fixed-point representation: arithmetic and conversions to double. */
#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <random>
#include <string>

#include "core/convert.h"
#include "geometry/fixed.h"

namespace {

// Pins the arithmetic of the fixed-point helpers, where a value v with f fraction bits stands for
// v / 2^f. Multiplication, division, shifts and sums are checked for rounding and for wrapping to
// 32 bits, and the conversions from double for saturation instead. Tables of binary_case rows feed
// the first two, with trace naming the failing row; seeded random values and loops over f cover
// the rest.
struct binary_case {
	int32_t f;
	int32_t a;
	int32_t b;
	int32_t result;
};

std::string trace(const binary_case &c)
{
	return "f " + std::to_string(c.f) + ", a " + std::to_string(c.a) + ", b " +
	       std::to_string(c.b);
}

} /* namespace */

TEST(FixedPoint, Multiply)
{
	// Halves round up, towards positive infinity: -1 * 32768 plus the half 32768 is 0, and -3 *
	// 32768 plus the half is -65536, which shifted by 16 gives -1. The result is then cut to its
	// low 32 bits.
	constexpr binary_case cases[] = {
		{16, 98304, 32768, 49152}, /* 1.5 * 0.5 */
		{16, 1, 32768, 1},	   /* a half goes up */
		{16, -1, 32768, 0},
		{16, -3, 32768, -1},
		{16, 65536, 123456789, 123456789},
		{16, 65536, INT32_MIN, INT32_MIN},
		{16, 65536, INT32_MAX, INT32_MAX},
		{0, 7, -6, -42},
		{0, 65536, 65536, 0},		       /* 2^32 wraps to 0 */
		{0, INT32_MAX, 2, -2},		       /* low 32 bits */
		{16, INT32_MAX, INT32_MAX, -65536},    /* 2^46 - 2^16 wraps, no saturation */
		{1, 3, 1, 2},			       /* 1.5 * 0.5 = 0.75 -> 1.0 */
		{31, INT32_MIN, INT32_MIN, INT32_MIN}, /* (-1)^2 = 1 is 2^31: wraps */
		{31, 1 << 30, 1 << 30, 1 << 29},
	};
	for (const binary_case &c : cases) {
		SCOPED_TRACE(trace(c));
		EXPECT_EQ(fixed_mul_f(c.a, c.b, c.f), c.result);
	}

	std::mt19937 rng(3);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	for (int i = 0; i < 10000; i++) {
		const int32_t v = any(rng);
		// 65536 is 1.0 at 16 bits and 1 is 1.0 at 0 bits, so both products must return v
		// unchanged.
		EXPECT_EQ(fixed_mul_f(65536, v, 16), v);
		EXPECT_EQ(fixed_mul_f(v, 1, 0), v);
	}
}

TEST(FixedPoint, Divide)
{
	// Unlike the product, a quotient rounds halves away from zero: -7 / 2 is -3.5 and gives -4.
	// The dividend is scaled by 2^f first, so 65536 / 3 at 16 bits is 2^32 / 3, or 1431655765.
	// Only the low 32 bits are kept: INT32_MIN / -1 at 16 bits is 2^47, which leaves 0.
	constexpr binary_case cases[] = {
		{0, 7, 2, 4},
		{0, -7, 2, -4},
		{0, 7, -2, -4},
		{0, -7, -2, 4},
		{0, 1, 3, 0},
		{0, 2, 3, 1},
		{0, -2, 3, -1},
		{0, 5, 2, 3},
		{16, 65536, 131072, 32768},
		{16, 65536, 3, 1431655765},
		{16, 1, 65536 * 2, 1}, /* 0.5 steps round away from zero */
		{16, -1, 65536 * 2, -1},
		{16, 65536, 1, 0},	       /* 2^32 wraps to 0 */
		{0, INT32_MIN, -1, INT32_MIN}, /* 2^31 wraps */
		{16, INT32_MIN, -1, 0},
		{30, 1, 2, 1 << 29},
		{16, 1234, 0, 0}, /* never used: no trap */
	};
	for (const binary_case &c : cases) {
		SCOPED_TRACE(trace(c));
		EXPECT_EQ(fixed_div_f(c.a, c.b, c.f), c.result);
	}
	for (int32_t b : {1, -1, 2, 3, 65536, INT32_MAX, INT32_MIN})
		EXPECT_EQ(fixed_div_f(0, b, 16), 0) << b;
}

TEST(FixedPoint, Shifts)
{
	for (int32_t f = 0; f < 32; f++) {
		SCOPED_TRACE(f);
		// Shifted as unsigned, so that f = 31 gives the bit pattern of INT32_MIN.
		EXPECT_EQ(fixed_one_f(f), static_cast<int32_t>(uint32_t{1} << f));
		if (f > 0) {
			EXPECT_EQ(fixed_to_int_f(-1, f), -1);
		}
		// The shift back is arithmetic: it keeps the sign and rounds down, not towards zero.
		EXPECT_EQ(fixed_to_int_f(INT32_MIN, f), INT32_MIN >> f);
		for (int32_t n : {0, 1, -1, 2, 1000, -1000}) {
			// Worked out in 64 bits to see whether n survives the shift. 1000 fits at f = 21
			// (2097152000) but not at f = 22 (4194304000), where the round trip is skipped.
			const int64_t shifted = int64_t{n} * (int64_t{1} << f);
			if (shifted >= INT32_MIN && shifted <= INT32_MAX) {
				EXPECT_EQ(fixed_to_int_f(int_to_fixed_f(n, f), f), n) << n;
			}
		}
	}
	EXPECT_EQ(int_to_fixed_f(0x12345, 16), 0x23450000); /* bits shifted out are lost */
	EXPECT_EQ(int_to_fixed_f(-1, 31), INT32_MIN);
	EXPECT_EQ(fixed_to_int_f(-32768, 16), -1); /* -0.5 */
	EXPECT_EQ(fixed_to_int_f(32767, 16), 0);
	EXPECT_EQ(fixed_to_int_f(961 * 65536 + 32768, 16), 961);

	// Counts outside 0..31, negative ones included, act as if every bit were shifted out: 0
	// remains, or -1 when a negative value is shifted right.
	for (int32_t f : {32, 33, 64, 1000, -1}) {
		SCOPED_TRACE(f);
		EXPECT_EQ(fixed_one_f(f), 0);
		EXPECT_EQ(int_to_fixed_f(5, f), 0);
		EXPECT_EQ(fixed_to_int_f(5, f), 0);
		EXPECT_EQ(fixed_to_int_f(0, f), 0);
		EXPECT_EQ(fixed_to_int_f(-5, f), -1);
	}
}

TEST(FixedPoint, WrappingSums)
{
	// Signed overflow is undefined in C++, so callers that need wraparound go through these
	// helpers.
	EXPECT_EQ(lc_add32(INT32_MAX, 1), INT32_MIN);
	EXPECT_EQ(lc_sub32(INT32_MIN, 1), INT32_MAX);
	EXPECT_EQ(lc_add32(-5, 3), -2);
}

TEST(DoubleConversion, ToFixed)
{
	struct {
		double x;
		int32_t f;
		int32_t v;
	} const cases[] = {
		{0.25, 16, 16384},
		{-0.25, 16, -16384},
		{1.0, 16, 65536},
		{1.0 / 3.0, 16, 21845},
		{0.5, 16, 32768},
		{-0.5, 16, -32768},
		{0.0, 16, 0},
		{-0.0, 16, 0},
		{40000.0, 16, INT32_MAX}, /* saturates */
		{-40000.0, 16, INT32_MIN},
		{std::numeric_limits<double>::infinity(), 16, INT32_MAX},
		{-std::numeric_limits<double>::infinity(), 16, INT32_MIN},
		{std::numeric_limits<double>::quiet_NaN(), 16, 0},
		{-std::numeric_limits<double>::quiet_NaN(), 16, 0},
		{2.5, 0, 3}, /* halves away from zero */
		{-2.5, 0, -3},
		{2.4999, 0, 2},
		{-1.5, 0, -2},
		{0.5, 0, 1},
		{-0.5, 0, -1},
		{0x1p-17, 16, 1}, /* half a step */
		{-0x1p-17, 16, -1},
		{2147483647.0, 0, INT32_MAX},
		{2147483647.4, 0, INT32_MAX},
		{-2147483648.0, 0, INT32_MIN},
		{-2147483648.4, 0, INT32_MIN},
		{-1.0, 31, INT32_MIN},
		{1.0, 31, INT32_MAX},
		{123.0, 32, 0},	 /* 2^f is 0 from 32 on */
		{-123.0, 40, 0}, /* -0.5 truncates to 0 */
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("x " + std::to_string(c.x) + ", f " + std::to_string(c.f));
		EXPECT_EQ(double_to_fixed_f(c.x, c.f), c.v);
	}
}

TEST(DoubleConversion, ToDouble)
{
	EXPECT_EQ(fixed_to_double_f(-16384, 16), -0.25);
	EXPECT_EQ(fixed_to_double_f(65536, 16), 1.0);
	EXPECT_EQ(fixed_to_double_f(INT32_MIN, 31), -1.0);
	EXPECT_EQ(fixed_to_double_f(3, 0), 3.0);
	EXPECT_EQ(fixed_to_double_f(3, 32), 3.0); /* index masked to 5 bits */
	EXPECT_EQ(fixed_to_double_f(3, 33), 1.5);
}

TEST(DoubleConversion, RoundTripForEveryFractionBitCount)
{
	std::mt19937 rng(11);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	// Both ends of the range, their neighbours, and the values around 2^15, which is a half at 16
	// bits.
	constexpr int32_t edges[] = {0,
				     1,
				     -1,
				     2,
				     -2,
				     32767,
				     32768,
				     -32768,
				     INT32_MAX,
				     INT32_MIN,
				     INT32_MIN + 1,
				     INT32_MAX - 1};
	for (int32_t f = 0; f < 32; f++) {
		SCOPED_TRACE(f);
		// No tolerance is allowed: each int32_t divided by a power of two has an exact double, so
		// any difference is an error in a conversion.
		for (int32_t v : edges)
			EXPECT_EQ(double_to_fixed_f(fixed_to_double_f(v, f), f), v) << v;
		for (int i = 0; i < 5000; i++) {
			const int32_t v = any(rng);
			EXPECT_EQ(double_to_fixed_f(fixed_to_double_f(v, f), f), v) << v;
		}
	}
}
