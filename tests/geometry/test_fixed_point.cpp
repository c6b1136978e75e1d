/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The fixed-point arithmetic: the rounding of products and quotients, on
 * which every pixel depends, the shifts and the wrapping sums. */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "geometry/fixed.h"
#include "reference_model.h"

namespace {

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

TEST(FixedPoint, Multiply)
{
	constexpr binary_case cases[] = {
		{16, 98304, 32768, 49152}, /* 1.5 * 0.5 = 0.75 */
		{16, 1, 32768, 1},	   /* a half goes up */
		{16, -1, 32768, 0},	   /* toward plus infinity */
		{16, -3, 32768, -1},
		{16, 65536, 131072, 131072},
		{16, 0, -5, 0},
		{16, 65536, 123456789, 123456789},
		{16, 65536, INT32_MIN, INT32_MIN},
		{16, 65536, INT32_MAX, INT32_MAX},
		{0, 7, 2, 14},
		{0, -7, 2, -14},
		{0, 7, -2, -14},
		{0, 1, 3, 3},
		{0, 2, 3, 6},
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
}

TEST(FixedPoint, Divide)
{
	constexpr binary_case cases[] = {
		{0, 7, 2, 4},
		{0, -7, 2, -4},
		{0, 7, -2, -4},
		{0, -7, -2, 4},
		{0, 1, 3, 0},
		{0, 2, 3, 1},
		{0, -2, 3, -1},
		{0, 5, 2, 3},
		{16, 98304, 32768, 196608}, /* 1.5 / 0.5 = 3 */
		{16, 1, 32768, 2},
		{16, -1, 32768, -2},
		{16, 65536, 131072, 32768}, /* 1 / 2 = 0.5 */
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
	for (int32_t b : {1, -1, 2, 3, -5, 65536, INT32_MAX, INT32_MIN})
		EXPECT_EQ(fixed_div_f(0, b, 16), 0) << b;
}

/* The product with its rounding term added at once equals the two-shift
 * form, for every fraction count the geometry uses and for operands at the
 * ends of the range, where the low 32 bits wrap. */
TEST(FixedPoint, ProductEqualsTwoShiftForm)
{
	const int32_t edges[] = {
		0,     1,     -1,     2,	 -2,	    32767,	   32768,	  -32768,
		65535, 65536, -65536, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 46341,
		-46341};
	std::mt19937 random(7);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);

	for (int32_t f = 0; f <= 31; f++) {
		SCOPED_TRACE(testing::Message() << "f " << f);
		for (int32_t a : edges)
			for (int32_t b : edges)
				ASSERT_EQ(fixed_mul_f(a, b, f), lc_ref::fixed_mul(a, b, f))
					<< a << " x " << b;
		for (int i = 0; i < 20000; i++) {
			const int32_t a = any(random);
			const int32_t b = i % 2 ? any(random) : any(random) >> (i % 31);
			ASSERT_EQ(fixed_mul_f(a, b, f), lc_ref::fixed_mul(a, b, f))
				<< a << " x " << b;
		}
	}
}

TEST(FixedPoint, OneTimesValueIsTheValue)
{
	const int32_t values[] = {0, 1, -1, 12345, -98765, INT32_MAX, INT32_MIN};
	/* at 31 bits the value one does not fit */
	for (int32_t f = 0; f <= 30; f++)
		for (int32_t v : values)
			EXPECT_EQ(fixed_mul_f(fixed_one_f(f), v, f), v) << "f " << f << " v " << v;

	std::mt19937 rng(3);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	for (int i = 0; i < 10000; i++) {
		const int32_t v = any(rng);
		EXPECT_EQ(fixed_mul_f(65536, v, 16), v);
		EXPECT_EQ(fixed_mul_f(v, 1, 0), v);
	}
}

TEST(FixedPoint, Shifts)
{
	for (int32_t f = 0; f < 32; f++) {
		SCOPED_TRACE(f);
		EXPECT_EQ(fixed_one_f(f), static_cast<int32_t>(uint32_t{1} << f));
		if (f > 0) {
			EXPECT_EQ(fixed_to_int_f(-1, f), -1);
		}
		EXPECT_EQ(fixed_to_int_f(INT32_MIN, f), INT32_MIN >> f);
		for (int32_t n : {0, 1, -1, 2, 1000, -1000}) {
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
	EXPECT_EQ(lc_add32(INT32_MAX, 1), INT32_MIN);
	EXPECT_EQ(lc_sub32(INT32_MIN, 1), INT32_MAX);
	EXPECT_EQ(lc_add32(-5, 3), -2);
}

} /* namespace */
