/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The square root of the point mapping: the nearest integer to the root of
 * x * 2^f, for every operand, however it is computed. */
#include <errno.h>
#include <gtest/gtest.h>

#include <random>

#include "fixmath/fixmath.h"

namespace {

/* Bit by bit: floor(sqrt(n)), then up when n lies past (r + 1/2)^2. */
int64_t nearest_root(uint64_t n)
{
	uint64_t root = 0;
	uint64_t bit = uint64_t{1} << 62;

	while (bit > n)
		bit >>= 2;
	while (bit != 0) {
		if (n >= root + bit) {
			n -= root + bit;
			root = (root >> 1) + bit;
		} else {
			root >>= 1;
		}
		bit >>= 2;
	}
	return static_cast<int64_t>(n > root ? root + 1 : root);
}

void expect_root(int32_t x, int f)
{
	const uint64_t n = static_cast<uint64_t>(x) << f;
	ASSERT_EQ(fx_sqrtx(x, f), static_cast<int32_t>(nearest_root(n))) << "x " << x << " f " << f;
}

TEST(SquareRoot, SmallOperandsAndSquaresWithTheirNeighbours)
{
	for (int f = 0; f <= 31; f++)
		for (int32_t x = 0; x <= 5000; x++)
			expect_root(x, f);
	/* n = k^2 and k^2 + k sit on either side of a rounding step. */
	for (int f = 0; f <= 31; f += 2) {
		for (uint64_t k = 1; k < (uint64_t{1} << 31); k = k * 3 + 1) {
			for (int64_t d : {-1, 0, 1}) {
				for (uint64_t n : {k * k, k * k + k}) {
					const uint64_t x = (n + d) >> f;
					if (x <= INT32_MAX)
						expect_root(static_cast<int32_t>(x), f);
				}
			}
		}
	}
}

TEST(SquareRoot, RandomOperandsAtEveryFractionCount)
{
	std::mt19937 random(11);
	std::uniform_int_distribution<int32_t> any(0, INT32_MAX);

	for (int f = 0; f <= 31; f++) {
		for (int i = 0; i < 20000; i++)
			expect_root(any(random) >> (i % 31), f);
		expect_root(INT32_MAX, f);
	}
}

TEST(SquareRoot, NegativeOperandIsAnError)
{
	errno = 0;
	EXPECT_EQ(fx_sqrtx(-1, 16), -1);
	EXPECT_EQ(errno, EDOM);
	errno = 0;
	EXPECT_EQ(fx_sqrtx(4, 32), -1);
	EXPECT_EQ(errno, EDOM);
}

} /* namespace */
