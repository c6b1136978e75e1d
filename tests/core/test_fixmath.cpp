/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Our fixed-point maths library: what its callers rely on. */
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>

#include "fixmath/fixmath.h"
#include "fixmath/root.h"

namespace {

constexpr int32_t edge_operands[] = {0,	    1,	   -1,	    2,	       3,	  65535,
				     65536, 65537, 1 << 30, INT32_MAX, INT32_MIN, INT32_MIN + 1};

/* The integer nearest to v, in the 32-bit range. */
int64_t nearest32(double v)
{
	const double r = round(v);
	if (r >= 2147483647.0)
		return INT32_MAX;
	if (r <= -2147483648.0)
		return INT32_MIN;
	return static_cast<int64_t>(r);
}

/* r is the nearest integer to sqrt(n) exactly when (2r - 1)^2 <= 4n < (2r + 1)^2;
 * 4n is even and (2r + 1)^2 odd, so there are no ties. For integers that is
 * r^2 - r < n <= r^2 + r, which fits in 64 bits (n < 2^62, r <= 2^31) also
 * on the 32-bit target, where there is no 128-bit type. */
bool is_nearest_root(int32_t r, uint64_t n)
{
	if (r < 0)
		return false;
	const uint64_t r64 = static_cast<uint64_t>(r);
	return (r == 0 || r64 * r64 - r64 < n) && n <= r64 * r64 + r64;
}

/* Called about a million times: the message is built only on failure. */
void expect_nearest_root(int32_t x, int f)
{
	const int32_t r = fx_sqrtx(x, f);
	ASSERT_TRUE(is_nearest_root(r, static_cast<uint64_t>(x) << f))
		<< "x " << x << ", f " << f << ": " << r;
}

struct libm_case {
	const char *name;
	int32_t (*fixed)(int32_t, int);
	double (*reference)(double);
};

constexpr libm_case libm_cases[] = {
	{"sin", fx_sinx, sin},
	{"cos", fx_cosx, cos},
	{"atan", fx_atanx, atan},
};

} /* namespace */

TEST(SquareRoot, SmallOperandsAndSquaresWithTheirNeighbours)
{
	for (int f = 0; f <= 31; f++) {
		for (int32_t x : edge_operands)
			if (x >= 0)
				expect_nearest_root(x, f);
		for (int32_t x = 0; x <= 5000; x++)
			expect_nearest_root(x, f);
	}
	/* n = k^2 and k^2 + k sit on either side of a rounding step. */
	for (int f = 0; f <= 31; f += 2) {
		for (uint64_t k = 1; k < (uint64_t{1} << 31); k = k * 3 + 1) {
			for (int64_t d : {-1, 0, 1}) {
				for (uint64_t n : {k * k, k * k + k}) {
					const uint64_t x = (n + d) >> f;
					if (x <= INT32_MAX)
						expect_nearest_root(static_cast<int32_t>(x), f);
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
			expect_nearest_root(any(random) >> (i % 31), f);
		expect_nearest_root(INT32_MAX, f);
	}

	std::mt19937 rng(20240611);
	std::uniform_int_distribution<int32_t> operand(0, INT32_MAX);
	std::uniform_int_distribution<int> bits(0, 31);
	for (int i = 0; i < 200000; i++)
		expect_nearest_root(operand(rng), bits(rng));
}

TEST(SquareRoot, KnownValues)
{
	struct {
		int32_t x;
		int f;
		int32_t root;
	} const cases[] = {
		{0, 16, 0},
		{4 << 16, 16, 2 << 16},
		{2, 0, 1},
		{3, 0, 2},
		{6, 0, 2},
		{7, 0, 3},
		{1, 16, 256},
		{2 << 16, 16, 92682},
		{INT32_MAX, 0, 46341},
		{INT32_MAX, 31, INT32_MAX},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("x " + std::to_string(c.x) + ", f " + std::to_string(c.f));
		EXPECT_EQ(fx_sqrtx(c.x, c.f), c.root);
	}
}

TEST(SquareRoot, OutsideDomainIsEdom)
{
	struct {
		int32_t x;
		int f;
	} const cases[] = {{-1, 16}, {INT32_MIN, 0}, {4, 32}, {4, -1}, {4, 1000}};
	for (const auto &c : cases) {
		SCOPED_TRACE("x " + std::to_string(c.x) + ", f " + std::to_string(c.f));
		errno = 0;
		EXPECT_EQ(fx_sqrtx(c.x, c.f), -1);
		EXPECT_EQ(errno, EDOM);
	}
}

TEST(Fixmath, TrigonometryIsLibmNearestInteger)
{
	std::mt19937 rng(7);
	std::uniform_int_distribution<int32_t> operand(INT32_MIN, INT32_MAX);
	std::uniform_int_distribution<int> bits(0, 31);

	for (const libm_case &c : libm_cases) {
		SCOPED_TRACE(c.name);
		auto expect_libm = [&](int32_t x, int f) {
			const double one = ldexp(1.0, f);
			EXPECT_EQ(c.fixed(x, f), nearest32(c.reference(x / one) * one))
				<< "x " << x << ", f " << f;
		};
		for (int f = 0; f <= 31; f++)
			for (int32_t x : edge_operands)
				expect_libm(x, f);
		for (int i = 0; i < 100000; i++)
			expect_libm(operand(rng), bits(rng));
	}
}

TEST(Fixmath, TrigonometryKnownValues)
{
	EXPECT_EQ(fx_sinx(0, 16), 0);
	EXPECT_EQ(fx_cosx(0, 16), 65536);
	EXPECT_EQ(fx_atanx(65536, 16), 51472); /* pi/4 */
	EXPECT_EQ(fx_sinx(102944, 16), 65536); /* sin(pi/2) */
	EXPECT_EQ(fx_cosx(102944, 16), 0);
}

TEST(Fixmath, TablesHoldExactPowersOfTwo)
{
	for (int i = 0; i < 32; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(fx_xtod_tab[i], ldexp(1.0, -i));
		EXPECT_EQ(fx_xtof_tab[i], ldexpf(1.0f, -i));
		EXPECT_EQ(fx_xtod_tab[i] * ldexp(1.0, i), 1.0);
	}
}

/* The single point's root at 16 fraction bits, without the correction step,
 * equals the full one: at the ends of the range, for every small operand,
 * and on both sides of each rounding step n = k^2 + k of the whole range
 * (k < 2^23.5), where a double root would first go wrong. */
TEST(SquareRoot, SixteenBitsWithoutCorrectionIsTheFullRoot)
{
	const auto expect_same = [](int32_t x) {
		const int32_t r = lc_fixmath_sqrt16(x);
		if (r != lc_fixmath_sqrt(x, 16))
			FAIL() << "x " << x << ": " << r << " against " << lc_fixmath_sqrt(x, 16);
	};
	for (int32_t x = 0; x < (1 << 20); x++)
		expect_same(x);
	for (int32_t x = INT32_MAX; x > INT32_MAX - (1 << 20); x--)
		expect_same(x);
	for (uint64_t k = 0; k * k + k <= (uint64_t{INT32_MAX} << 16); k++) {
		const uint64_t x = (k * k + k) >> 16;
		for (uint64_t d : {uint64_t{0}, uint64_t{1}})
			if (x + d <= INT32_MAX)
				expect_same(static_cast<int32_t>(x + d));
	}
	errno = 0;
	EXPECT_EQ(lc_fixmath_sqrt16(-1), -1);
	EXPECT_EQ(errno, EDOM);
	EXPECT_EQ(lc_fixmath_sqrt16(INT32_MIN), -1);
}
