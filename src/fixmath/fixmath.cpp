/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "fixmath.h"
#include "root.h"

#include <errno.h>
#include <math.h>

namespace {

// Computes square root, sine, cosine and arctangent on fixed-point values and holds tables of the
// negative powers of two. The three trigonometric functions each pass a lambda to one shared
// routine, which checks the fraction count, works in double and rounds back; the root goes to the
// inline function in root.h.
bool frac_bits_valid(int f)
{
	return f >= 0 && f <= 31;
}

/*
 * 2^f * fn(x / 2^f), rounded to nearest. Doubles hold every 32-bit operand
 * and 2^f exactly, so the only rounding is that of fn itself.
 */
int32_t round_scaled(double y)
{
	y = round(y);
	// Negated so that NaN ends here too and never reaches the cast. At f = 31 the cosine of 0
	// scales to 2^31 and becomes INT32_MAX.
	if (!(y < 2147483648.0))
		return INT32_MAX;
	if (!(y >= -2147483648.0))
		return INT32_MIN;
	return static_cast<int32_t>(y);
}

template <typename Fn> int32_t scaled(int32_t x, int f, Fn fn)
{
	if (!frac_bits_valid(f)) {
		errno = EDOM;
		return -1;
	}
	const double one = ldexp(1.0, f);
	// For the sine of x = 32768 at f = 16: 0.5 gives 0.479426, times 65536 is 31419.6, rounded to
	// 31420.
	return round_scaled(fn(x / one) * one);
}

} /* namespace */

extern "C" {

int32_t fx_sqrtx(int32_t x, int f)
{
	return lc_fixmath_sqrt(x, f);
}

int32_t fx_sinx(int32_t x, int f)
{
	return scaled(x, f, [](double v) { return sin(v); });
}

int32_t fx_cosx(int32_t x, int f)
{
	return scaled(x, f, [](double v) { return cos(v); });
}

int32_t fx_atanx(int32_t x, int f)
{
	return scaled(x, f, [](double v) { return atan(v); });
}

/* Exact powers of two. */
const double fx_xtod_tab[32] = {
	0x1p-0,	 0x1p-1,  0x1p-2,  0x1p-3,  0x1p-4,  0x1p-5,  0x1p-6,  0x1p-7,
	0x1p-8,	 0x1p-9,  0x1p-10, 0x1p-11, 0x1p-12, 0x1p-13, 0x1p-14, 0x1p-15,
	0x1p-16, 0x1p-17, 0x1p-18, 0x1p-19, 0x1p-20, 0x1p-21, 0x1p-22, 0x1p-23,
	0x1p-24, 0x1p-25, 0x1p-26, 0x1p-27, 0x1p-28, 0x1p-29, 0x1p-30, 0x1p-31,
};

const float fx_xtof_tab[32] = {
	0x1p-0f,  0x1p-1f,  0x1p-2f,  0x1p-3f,	0x1p-4f,  0x1p-5f,  0x1p-6f,  0x1p-7f,
	0x1p-8f,  0x1p-9f,  0x1p-10f, 0x1p-11f, 0x1p-12f, 0x1p-13f, 0x1p-14f, 0x1p-15f,
	0x1p-16f, 0x1p-17f, 0x1p-18f, 0x1p-19f, 0x1p-20f, 0x1p-21f, 0x1p-22f, 0x1p-23f,
	0x1p-24f, 0x1p-25f, 0x1p-26f, 0x1p-27f, 0x1p-28f, 0x1p-29f, 0x1p-30f, 0x1p-31f,
};

} /* extern "C" */
