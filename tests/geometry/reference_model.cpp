/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "reference_model.h"

#include "core/state.h"
#include "fixmath/fixmath.h"

namespace lc_ref {

namespace {

// Computes expected lens geometry in 32-bit fixed point with f fraction bits, where sums and
// products wrap instead of saturating. from_library takes a snapshot, scale_factor solves the
// scale for one set of coefficients, and distorted_point maps one pixel with it;
// transformation_table combines them for the edge probes and a grid of 32-pixel steps. The calls
// share scale_cache in the snapshot: pixel (0, 0) writes it and other pixels read it, so the order
// of mapping affects the results.
int32_t low32(int64_t v)
{
	return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t add(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t sub(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t one(int32_t f)
{
	return static_cast<int32_t>(uint32_t{1} << f);
}

int32_t int_to_fixed(int32_t n, int32_t f)
{
	return static_cast<int32_t>(static_cast<uint32_t>(n) << f);
}

int32_t fixed_to_int(int32_t v, int32_t f)
{
	return v >> f;
}

double fixed_to_double(int32_t v, int32_t f)
{
	return static_cast<double>(v) * fx_xtod_tab[f & 31];
}

// Adds 0.5 with the sign of x, then truncates: at f = 16, -0.1 gives -6553.6 - 0.5, hence -6554.
// NaN and sums out of range are caught first, as the cast is undefined for them.
int32_t double_to_fixed(double x, int32_t f)
{
	const double t = static_cast<double>(uint32_t{1} << f);
	const double sum = t * x + (x > 0 ? 0.5 : -0.5);
	if (sum != sum)
		return 0;
	if (sum >= 2147483647.0)
		return INT32_MAX;
	if (sum <= -2147483648.0)
		return INT32_MIN;
	return static_cast<int32_t>(sum);
}

// Each product is rounded on its own and r3 uses the rounded r2; a nested form could differ in the
// last bit.
int32_t polynomial(const int32_t c[4], int32_t r, int32_t f)
{
	const int32_t r2 = fixed_mul(r, r, f);
	const int32_t r3 = fixed_mul(r, r2, f);
	return add(add(add(c[0], fixed_mul(c[1], r, f)), fixed_mul(c[2], r2, f)),
		   fixed_mul(c[3], r3, f));
}

// Stores two 18-bit positions, low byte first, and keeps the other bits of the entry. With hw = 2,
// sx = 618 becomes 2472, so e[0] is 0xa8 and e[1] is 0x09.
void write_entry(uint8_t *e, int32_t sx, int32_t sy, int32_t hw)
{
	const uint32_t x = hw < 32 ? static_cast<uint32_t>(sx) << hw : 0;
	const uint32_t y = hw < 32 ? static_cast<uint32_t>(sy) << hw : 0;

	e[0] = static_cast<uint8_t>(x & 0xff);
	e[1] = static_cast<uint8_t>((x >> 8) & 0xff);
	e[2] = static_cast<uint8_t>((e[2] & ~3u) | ((x >> 16) & 3));
	e[4] = static_cast<uint8_t>(y & 0xff);
	e[5] = static_cast<uint8_t>((y >> 8) & 0xff);
	e[6] = static_cast<uint8_t>((e[6] & ~3u) | ((y >> 16) & 3));
}

} /* namespace */

model_state from_library()
{
	const lc_library_state &st = library_state;
	model_state s = {};

	s.f = st.math_frac_bits;
	s.hw = st.hw_frac_bits;
	s.width = st.image_width;
	s.height = st.image_height;
	s.norm_radius = st.norm_radius;
	s.axis_x = st.optical_axis_x;
	s.axis_y = st.optical_axis_y;
	s.alignment = st.alignment;
	s.mode = st.mode;
	for (uint32_t i = 0; i < 4 && i < st.nbr_coefficients; i++) {
		s.value[i] = st.coefficients[i].value;
		s.auto_value[i] = st.coefficients[i].auto_value;
	}
	s.scale_cache = st.scale_cache;
	return s;
}

int32_t fixed_mul(int32_t a, int32_t b, int32_t f)
{
	const int64_t p = static_cast<int64_t>(a) * b;
	if (f == 0)
		return low32(p);
	// Halves round toward plus infinity: at f = 16, 1 x 32768 gives 1, but -1 x 32768 gives 0.
	const int64_t s = p >> (f - 1);
	return low32((s + 1) >> 1);
}

int32_t fixed_div(int32_t a, int32_t b, int32_t f)
{
	int64_t n = static_cast<int64_t>(a) * (int64_t{1} << f);
	// Half of |b|, added with the sign of a, makes the truncating division round: 7 / 2 becomes 8
	// / 2 = 4. b must not be 0.
	const int64_t h = (b < 0 ? -static_cast<int64_t>(b) : static_cast<int64_t>(b)) >> 1;
	n = a < 0 ? n - h : n + h;
	return low32(n / b);
}

// Solves x * P(x) = t by repeating x = x * t / g, and returns x / t. An alignment of 0 takes the
// target from axis_y, 1.0 from axis_x.
int32_t scale_factor(const model_state &s, const int32_t c[4])
{
	const int32_t f = s.f;
	const int32_t target = sub(s.axis_y, fixed_mul(sub(s.axis_y, s.axis_x), s.alignment, f));
	const int32_t t = fixed_div(target, s.norm_radius, f);
	if (t == 0)
		return one(f);

	int32_t x = t;
	const int32_t e = one(f) >> 12;
	for (int i = 0; i < 100; i++) {
		const int32_t g = fixed_mul(polynomial(c, x, f), x, f);
		const int64_t d = sub(t, g);
		// Below 12 fraction bits e is 0, so only g == 0 or the round limit ends the loop. The g
		// test also keeps the division below from a zero divisor.
		if ((d < 0 ? -d : d) < e || g == 0)
			break;
		x = fixed_div(fixed_mul(x, t, f), g, f);
	}
	return fixed_div(x, t, f);
}

void distorted_point(model_state &s, const int32_t c[4], int32_t scale, int32_t x, int32_t y,
		     int32_t *out_x, int32_t *out_y)
{
	const int32_t f = s.f;
	const int32_t dx = fixed_mul(sub(int_to_fixed(x, f), s.axis_x), scale, f);
	const int32_t dy = fixed_mul(sub(int_to_fixed(y, f), s.axis_y), scale, f);
	const int32_t nx = fixed_div(dx, s.norm_radius, f);
	const int32_t ny = fixed_div(dy, s.norm_radius, f);
	const int32_t r = fx_sqrtx(add(fixed_mul(nx, nx, f), fixed_mul(ny, ny, f)), f);
	int32_t p = polynomial(c, r, f);
	if (p == 0)
		p = one(f);
	if (p < 0)
		p = sub(0, p);

	int32_t q;
	if (x == 0 && y == 0) {
		q = fixed_div(one(f), p, f);
		s.scale_cache = fixed_to_double(q, f);
	} else {
		q = double_to_fixed(s.scale_cache, f);
	}
	// With P = 75777 and a cached q of 46280 at f = 16, m is 53512; a dx of -405 pixels then lands
	// on column 629 for an axis at 960.
	const int32_t m = q < p ? fixed_mul(p, q, f) : p;
	*out_x = fixed_to_int(add(s.axis_x, fixed_mul(dx, m, f)), f);
	*out_y = fixed_to_int(add(s.axis_y, fixed_mul(dy, m, f)), f);
}

int transformation_table(model_state &s, std::vector<uint8_t> &table, int32_t edges[4])
{
	const int32_t f = s.f;
	const int32_t *c = s.value;
	int32_t scale = one(f);

	if (s.mode == 2) {
		c = s.auto_value;
		// The probes below read the cache, so it is set before them; a value below 1.0 is used as
		// it stands.
		if (s.scale_cache >= 1.0) {
			/* the corrected point of (0, 0): only its effect on the cache */
			int32_t ox;
			int32_t oy;
			distorted_point(s, s.auto_value, scale_factor(s, s.auto_value), 0, 0, &ox,
					&oy);
		}
		scale = scale_factor(s, c);
		const int32_t ax = fixed_to_int(s.axis_x, f);
		const int32_t ay = fixed_to_int(s.axis_y, f);
		const int32_t w = static_cast<int32_t>(s.width);
		const int32_t h = static_cast<int32_t>(s.height);
		int32_t sx;
		int32_t sy;
		distorted_point(s, c, scale, ax, 0, &sx, &sy);
		edges[0] = sy < 0 ? add(sub(0, sy), s.height == 1080 ? 4 : 0) : 0;
		distorted_point(s, c, scale, ax, h, &sx, &sy);
		edges[1] = sy >= 0 ? sub(sy, h) : 0;
		distorted_point(s, c, scale, 0, ay, &sx, &sy);
		edges[2] = sx < 0 ? sub(0, sx) : 0;
		distorted_point(s, c, scale, w, ay, &sx, &sy);
		edges[3] = sx >= 0 ? sub(sx, w) : 0;
	}

	// Edges and cache may already have changed here, but the table has not.
	if (s.axis_x <= one(f) || s.axis_y <= one(f) || s.norm_radius <= one(f))
		return -1;

	// One node beyond the rounded-up size: 1920 x 1080 gives 61 x 35 entries of 8 bytes, which the
	// caller must have allocated.
	const uint32_t cols = (s.width + 31) / 32 + 1;
	const uint32_t rows = (s.height + 31) / 32 + 1;
	for (uint32_t y = 0; y < rows * 32; y += 32) {
		for (uint32_t x = 0; x < cols * 32; x += 32) {
			int32_t sx;
			int32_t sy;
			distorted_point(s, c, scale, static_cast<int32_t>(x),
					static_cast<int32_t>(y), &sx, &sy);
			write_entry(&table.at((static_cast<size_t>(y / 32) * cols + x / 32) * 8),
				    sx, sy, s.hw);
		}
	}
	return 0;
}

} /* namespace lc_ref */
