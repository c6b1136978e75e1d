/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The rounding of products and quotients, on which every pixel depends. */
#include <gtest/gtest.h>

#include <random>

#include "geometry/fixed.h"
#include "reference_model.h"

namespace {

struct operation_case {
	int32_t f;
	int32_t a;
	int32_t b;
	int32_t product;
	int32_t quotient;
};

constexpr operation_case documented[] = {
	{16, 98304, 32768, 49152, 196608},  /* 1.5 x 0.5 = 0.75 */
	{16, 1, 32768, 1, 2},		    /* a half rounds up */
	{16, -1, 32768, 0, -2},		    /* toward plus infinity */
	{16, 65536, 131072, 131072, 32768}, /* 1 / 2 = 0.5 */
	{0, 7, 2, 14, 4},
	{0, -7, 2, -14, -4},
	{0, 7, -2, -14, -4},
	{0, 1, 3, 3, 0},
	{0, 2, 3, 6, 1},
	{16, 0, -5, 0, 0},
};

TEST(FixedPoint, DocumentedProductsAndQuotients)
{
	for (const operation_case &c : documented) {
		SCOPED_TRACE(testing::Message() << "f " << c.f << " a " << c.a << " b " << c.b);
		EXPECT_EQ(fixed_mul_f(c.a, c.b, c.f), c.product);
		EXPECT_EQ(fixed_div_f(c.a, c.b, c.f), c.quotient);
	}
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
}

} /* namespace */
