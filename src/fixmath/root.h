/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The square root of our own fixed-point maths, as an inline function:
 * fx_sqrtx is this, and where the library is built with its own maths the
 * geometry's per-point loops use it directly, without a call.
 */

#include <errno.h>
#include <math.h>
#include <stdint.h>

/* Nearest integer to sqrt(x * 2^f); -1 with errno EDOM for x < 0 or f
 * outside 0..31. Files using it are built with -fno-math-errno: the root
 * is only taken of a non-negative number. */
static inline int32_t lc_fixmath_sqrt(int32_t x, int f)
{
	if (x < 0 || static_cast<unsigned>(f) > 31) {
		errno = EDOM;
		return -1;
	}

	/*
	 * The root of a double is within a millionth of the exact root of n,
	 * which is below 2^31, so the rounded estimate is the nearest integer
	 * R or next to it. R is the one with R^2 - R < n <= R^2 + R, as
	 * (R + 1/2)^2 = R^2 + R + 1/4 and n is an integer; one step corrects,
	 * and is rarely needed.
	 */
	const auto n = static_cast<int64_t>(static_cast<uint64_t>(x) << f);
	auto r = static_cast<int64_t>(sqrt(static_cast<double>(n)) + 0.5);
	const int64_t d = n - r * r;

	if (__builtin_expect(d > r, 0))
		r++;
	else if (__builtin_expect(d + r <= 0, 0) && r > 0)
		r--;
	return static_cast<int32_t>(r);
}

/*
 * lc_fixmath_sqrt(x, 16) without the correction step, which never fires at
 * 16 fraction bits: n = x 2^16 < 2^47 converts exactly and its double root
 * s' is within 2^-30 of s = sqrt(n) < 2^23.5. The nearest integer R has
 * |n - (R +- 1/2)^2| >= 1/4, so s is at least 1/(4 (2s + 1)) > 2^-27 away
 * from R +- 1/2; s' + 1/2, rounded (error <= 2^-29), then lies strictly
 * between R and R + 1 (or is R itself), and truncates to R.
 */
static inline int32_t lc_fixmath_sqrt16(int32_t x)
{
	if (x < 0) {
		errno = EDOM;
		return -1;
	}
	const auto n = static_cast<int64_t>(static_cast<uint64_t>(x) << 16);
	return static_cast<int32_t>(static_cast<int64_t>(sqrt(static_cast<double>(n)) + 0.5));
}
