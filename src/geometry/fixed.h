/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Fixed-point arithmetic of the geometry: signed 32-bit values with f
 * fraction bits. Products and dividends are formed in 64 bits and cut to
 * their low 32 bits; nothing saturates. All shifts and wrap-arounds are done
 * on unsigned values so that no operation is undefined.
 *
 * The *_f forms take f explicitly, for loops that hoist it; the plain forms
 * use math_frac_bits of the library state.
 */

#include <stdint.h>

#include "core/state.h"

/* Low 32 bits of a 64-bit value, as two's complement. */
static inline int32_t lc_low32(int64_t v)
{
	return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

/* 32-bit two's-complement sum and difference, wrapping around. */
static inline int32_t lc_add32(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

static inline int32_t lc_sub32(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

static inline int32_t fixed_one_f(int32_t f)
{
	return static_cast<uint32_t>(f) < 32 ? static_cast<int32_t>(uint32_t{1} << f) : 0;
}

/* n shifted left by f; the bits shifted out are lost. */
static inline int32_t int_to_fixed_f(int32_t n, int32_t f)
{
	return static_cast<uint32_t>(f) < 32 ? static_cast<int32_t>(static_cast<uint32_t>(n) << f)
					     : 0;
}

/* v shifted right arithmetically by f: rounded toward minus infinity. */
static inline int32_t fixed_to_int_f(int32_t v, int32_t f)
{
	if (static_cast<uint32_t>(f) >= 32)
		return v < 0 ? -1 : 0;
	return v >> f;
}

/*
 * a * b / 2^f, the nearest value with an exact half rounded up: the low 32
 * bits of ((p >> (f - 1)) + 1) >> 1, and of p itself for f = 0. For f from
 * 0 to 31 this equals (p + 2^f / 2) >> f, one addition of a term that a
 * loop over a fixed f hoists; |p| <= 2^62 leaves room for it.
 */
static inline int32_t fixed_mul_f(int32_t a, int32_t b, int32_t f)
{
	const int64_t p = static_cast<int64_t>(a) * b;

	if (static_cast<uint32_t>(f) < 32)
		return lc_low32((p + ((int64_t{1} << f) >> 1)) >> f);
	if (static_cast<uint32_t>(f) > 64)
		return lc_low32(((p < 0 ? -1 : 0) + 1) >> 1);
	const int64_t s = p >> (f - 1);
	return lc_low32((s + 1) >> 1);
}

/*
 * a * 2^f / b, the nearest value with an exact half rounded away from zero.
 * A zero divisor gives 0; callers never divide by zero.
 */
static inline int32_t fixed_div_f(int32_t a, int32_t b, int32_t f)
{
	if (b == 0)
		return 0;

	uint64_t n = static_cast<uint32_t>(f) < 64
			     ? static_cast<uint64_t>(static_cast<int64_t>(a)) << f
			     : 0;
	const uint64_t h = (b < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(b))
				  : static_cast<uint64_t>(b)) >>
			   1;
	n = a < 0 ? n - h : n + h;

	const int64_t sn = static_cast<int64_t>(n);
	if (b == -1)
		return lc_low32(static_cast<int64_t>(0 - n));
	return lc_low32(sn / b);
}

static inline int32_t fixed_one(void)
{
	return fixed_one_f(library_state.math_frac_bits);
}

static inline int32_t int_to_fixed(int32_t n)
{
	return int_to_fixed_f(n, library_state.math_frac_bits);
}

static inline int32_t fixed_to_int(int32_t v)
{
	return fixed_to_int_f(v, library_state.math_frac_bits);
}

static inline int32_t fixed_mul(int32_t a, int32_t b)
{
	return fixed_mul_f(a, b, library_state.math_frac_bits);
}

static inline int32_t fixed_div(int32_t a, int32_t b)
{
	return fixed_div_f(a, b, library_state.math_frac_bits);
}
