/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The conversions between double and fixed point. */
#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <random>
#include <string>

#include "core/convert.h"

// Checks the conversions between double and fixed point, first against tables of worked values and
// then against each other. The tables pin rounding, saturation, NaN and fraction counts beyond 31;
// the last test sends edge values and random ones to double and back for each count from 0 to 31.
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
		// std::to_string keeps six decimals, so 0x1p-17 appears as 0.000008.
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
	// 33 masked to 5 bits is 1, hence 3 / 2.
	EXPECT_EQ(fixed_to_double_f(3, 33), 1.5);
}

TEST(DoubleConversion, RoundTripForEveryFractionBitCount)
{
	// The fixed seed makes a failure repeatable.
	std::mt19937 rng(11);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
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
	// The trip must be exact: a double has 53 significant bits, enough for any int32_t, and
	// scaling by a power of two changes only the exponent.
	for (int32_t f = 0; f < 32; f++) {
		SCOPED_TRACE(f);
		for (int32_t v : edges)
			EXPECT_EQ(double_to_fixed_f(fixed_to_double_f(v, f), f), v) << v;
		for (int i = 0; i < 5000; i++) {
			const int32_t v = any(rng);
			EXPECT_EQ(double_to_fixed_f(fixed_to_double_f(v, f), f), v) << v;
		}
	}
}
