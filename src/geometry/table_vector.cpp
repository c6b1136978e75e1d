/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "geometry/table_vector.h"

bool lc_table_vectors_enabled = true;

/* The lanes take the root of the library's own fixed-point maths; with the
 * platform's, whose roundings are its own, every point goes through it. */
#if defined(__x86_64__) && defined(LC_FIXMATH_INLINE_ROOT)

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>

#define LC_AVX2 __attribute__((target("avx2")))

namespace {

/* AVX2, and the processor's 256-bit registers kept by the system. Asked of
 * the processor itself: GCC's own test would add a constructor to the
 * library. */
bool avx2_usable(void)
{
	unsigned int a, b, c, d;

	if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
		return false;
	unsigned int xcr0_low;
	unsigned int xcr0_high;
	__asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
	if ((xcr0_low & 6) != 6) /* the XMM and YMM state */
		return false;
	return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

/* 0 not asked yet, 1 no, 2 yes: the question costs a trip out of a virtual
 * machine, so it is asked once; threads that race ask the same. */
constinit std::atomic<int> avx2_known{0};

/*
 * fixed_mul_f(a, b, 16) in each 32-bit lane: the low 32 bits of
 * (a b + 2^15) >> 16 are bits 16 to 47 of the exact 64-bit sum, which a
 * logical shift gives as well as an arithmetic one. The even lanes are
 * multiplied in place, the odd ones moved down first.
 */
LC_AVX2 inline __m256i mul16(__m256i a, __m256i b)
{
	const __m256i half = _mm256_set1_epi64x(int64_t{1} << 15);
	const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(a, b), half);
	const __m256i odd = _mm256_add_epi64(
		_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), half);
	/* even: bits 16..47 down to 0..31; odd: up to 32..63 */
	return _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xaa);
}

/*
 * lc_fixmath_sqrt(x, 16) of four non-negative values, in double precision,
 * where each step is exact: x 2^16 < 2^47, the estimate r < 2^24, r^2 and
 * x 2^16 - r^2 below 2^53. The same estimate and the same one-step
 * correction as the scalar root.
 */
LC_AVX2 inline __m128i root16(__m128i x)
{
	const __m256d zero = _mm256_setzero_pd();
	const __m256d one = _mm256_set1_pd(1.0);
	const __m256d n = _mm256_mul_pd(_mm256_cvtepi32_pd(x), _mm256_set1_pd(65536.0));
	__m256d r = _mm256_round_pd(_mm256_add_pd(_mm256_sqrt_pd(n), _mm256_set1_pd(0.5)),
				    _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
	const __m256d d = _mm256_sub_pd(n, _mm256_mul_pd(r, r));
	const __m256d up = _mm256_cmp_pd(d, r, _CMP_GT_OQ);
	const __m256d down = _mm256_andnot_pd(
		up, _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(d, r), zero, _CMP_LE_OQ),
				  _mm256_cmp_pd(r, zero, _CMP_GT_OQ)));
	r = _mm256_add_pd(r, _mm256_and_pd(up, one));
	r = _mm256_sub_pd(r, _mm256_and_pd(down, one));
	return _mm256_cvttpd_epi32(r);
}

} /* namespace */

bool lc_table_vectors_available(void)
{
	if (!lc_table_vectors_enabled)
		return false;
	int known = avx2_known.load(std::memory_order_relaxed);
	if (known == 0) {
		known = avx2_usable() ? 2 : 1;
		avx2_known.store(known, std::memory_order_relaxed);
	}
	return known == 2;
}

LC_AVX2 bool lc_table_write_eight(uint8_t *entries, const int32_t *column_offsets,
				  const int32_t *column_squares, int32_t row_offset,
				  int32_t row_square, const lc_point_model &m, int32_t q,
				  uint32_t shift)
{
	const __m256i squares = _mm256_add_epi32(
		_mm256_loadu_si256(reinterpret_cast<const __m256i *>(column_squares)),
		_mm256_set1_epi32(row_square));
	if (_mm256_movemask_ps(_mm256_castsi256_ps(squares)) != 0)
		return false;

	const __m256i r = _mm256_set_m128i(root16(_mm256_extracti128_si256(squares, 1)),
					   root16(_mm256_castsi256_si128(squares)));

	/* P(r) = c1 + c2 r + c3 r^2 + c4 r^3, each product rounded by itself */
	const __m256i r2 = mul16(r, r);
	const __m256i r3 = mul16(r, r2);
	__m256i p =
		_mm256_add_epi32(_mm256_set1_epi32(m.c.c1), mul16(_mm256_set1_epi32(m.c.c2), r));
	p = _mm256_add_epi32(p, mul16(_mm256_set1_epi32(m.c.c3), r2));
	p = _mm256_add_epi32(p, mul16(_mm256_set1_epi32(m.c.c4), r3));

	/* |P|, a P of 0 as 1.0; INT32_MIN stays as it is */
	const __m256i zero_p = _mm256_cmpeq_epi32(p, _mm256_setzero_si256());
	p = _mm256_abs_epi32(_mm256_blendv_epi8(p, _mm256_set1_epi32(1 << 16), zero_p));

	/* the corner factor where q < P */
	const __m256i qv = _mm256_set1_epi32(q);
	const __m256i k = _mm256_blendv_epi8(p, mul16(p, qv), _mm256_cmpgt_epi32(p, qv));

	const __m256i offsets =
		_mm256_loadu_si256(reinterpret_cast<const __m256i *>(column_offsets));
	const __m256i sx = _mm256_srai_epi32(
		_mm256_add_epi32(_mm256_set1_epi32(m.axis_x), mul16(offsets, k)), 16);
	const __m256i sy =
		_mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(m.axis_y),
						   mul16(_mm256_set1_epi32(row_offset), k)),
				  16);

	/* shifted into the entry format; a count of 32 or more gives 0 */
	const __m256i count = _mm256_set1_epi32(static_cast<int32_t>(shift));
	const __m256i x = _mm256_sllv_epi32(sx, count);
	const __m256i y = _mm256_sllv_epi32(sy, count);

	/* x0 y0 x1 y1 ..., merged into bits 0-17 of each word of the buffer */
	const __m256i low = _mm256_unpacklo_epi32(x, y);
	const __m256i high = _mm256_unpackhi_epi32(x, y);
	const __m256i mask = _mm256_set1_epi32(0x3ffff);
	__m256i *out = reinterpret_cast<__m256i *>(entries);
	const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
	const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
	_mm256_storeu_si256(out, _mm256_or_si256(_mm256_andnot_si256(mask, _mm256_loadu_si256(out)),
						 _mm256_and_si256(first, mask)));
	_mm256_storeu_si256(out + 1,
			    _mm256_or_si256(_mm256_andnot_si256(mask, _mm256_loadu_si256(out + 1)),
					    _mm256_and_si256(second, mask)));
	return true;
}

#else

bool lc_table_vectors_available(void)
{
	return false;
}

bool lc_table_write_eight(uint8_t *, const int32_t *, const int32_t *, int32_t, int32_t,
			  const lc_point_model &, int32_t, uint32_t)
{
	return false;
}

#endif
