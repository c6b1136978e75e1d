/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/convert.h"
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "fixmath/fixmath.h"
#include "geometry/coefficients.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "geometry/point_terms.h"

namespace {

// Computes the horizontal and vertical field of view, in degrees, that remain after lens
// correction. In mode 2 the tangent of each half-angle is multiplied by the fraction of the
// half-size that a probe at the image edge leaves, and an arctangent turns the product back into
// an angle. Other modes, and mode 2 calls that are refused, return the input angles unchanged. The
// probes read the corner factor kept in the library state, so it has to be settled before they
// run.
constexpr const char fov_name[] = "calculate_lens_corrected_fov";

/* pi/180 and 180/pi as the single-precision constants of the camera. */
constexpr double degrees_to_radians = 0.01745329238474369;
constexpr double radians_to_degrees = 57.295780181884766;

struct half_angle {
	int32_t sine;
	int32_t cosine;
};

half_angle half_angle_of(double fov, int32_t two, int32_t f)
{
	// For 90 degrees at f = 16, 5898240 divided by 131072 (2.0) gives 2949120, which is 45
	// degrees.
	const int32_t half = fixed_div_f(double_to_fixed_f(fov, f), two, f);
	const int32_t rad = fixed_mul_f(half, double_to_fixed_f(degrees_to_radians, f), f);
	return {fx_sinx(rad, f), fx_cosx(rad, f)};
}

/* The fraction of the half-size that the edge probe at source position
 * `edge` leaves; a source outside the image counts as the edge itself. */
int32_t edge_factor(uint32_t half_size, int32_t edge, int32_t f)
{
	const int32_t half = static_cast<int32_t>(half_size);
	// With a half-size of 960 and an edge at 96, 864 is kept and the factor is 0.9; an edge at 0
	// or below gives 1.0.
	const int32_t kept = lc_sub32(half, edge > 0 ? edge : 0);
	return fixed_div_f(int_to_fixed_f(kept, f), int_to_fixed_f(half, f), f);
}

/* 2 atan(k tan(a / 2)) in degrees. */
double corrected_angle(const half_angle &a, int32_t k, int32_t two, int32_t f)
{
	// The caller has made sure that the cosine is positive. A 90 degree field has tangent 1.0;
	// with k = 0.9 the arctangent is about 42 degrees, doubled to about 84.
	const int32_t tangent = fixed_div_f(a.sine, a.cosine, f);
	const int32_t u = fx_atanx(fixed_mul_f(tangent, k, f), f);
	const int32_t degrees = fixed_mul_f(u, double_to_fixed_f(radians_to_degrees, f), f);
	return fixed_to_double_f(fixed_mul_f(two, degrees, f), f);
}

/*
 * Mode 2. Every divisor is checked before anything changes, so a refused
 * call leaves the corner factor as it was; false after one message.
 */
bool corrected_fov(double horizontal_fov, double vertical_fov, double *corrected_horizontal_fov,
		   double *corrected_vertical_fov)
{
	const lc_library_state &st = library_state;
	const int32_t f = st.math_frac_bits;

	if (st.norm_radius == 0) {
		lc_log_err_as(fov_name, "Normalization radius is 0");
		return false;
	}
	const int32_t two = int_to_fixed_f(2, f);
	// Zero when f is outside 0 to 31, and also at 31, where the single set bit of 2 is shifted
	// out.
	if (two == 0) {
		lc_log_err_as(fov_name, "MathFracBits %d out of range", f);
		return false;
	}
	const uint32_t half_width = st.image_width / 2;
	const uint32_t half_height = st.image_height / 2;
	// These are the divisors of edge_factor. A dimension of 0 or 1 halves to 0, and a half-size
	// such as 65536 at f = 16 loses all its bits in the shift.
	if (int_to_fixed_f(static_cast<int32_t>(half_width), f) == 0 ||
	    int_to_fixed_f(static_cast<int32_t>(half_height), f) == 0) {
		lc_log_err_as(fov_name, "Unusable image size %ux%u", st.image_width,
			      st.image_height);
		return false;
	}
	/* At 180 degrees or more the half-angle has no positive cosine, and
	 * its tangent no meaning. */
	const half_angle h = half_angle_of(horizontal_fov, two, f);
	const half_angle v = half_angle_of(vertical_fov, two, f);
	if (h.cosine <= 0 || v.cosine <= 0) {
		lc_log_err_as(fov_name, "Field of view %f out of range",
			      h.cosine <= 0 ? horizontal_fov : vertical_fov);
		return false;
	}

	// Pixel (0, 0) is mapped for its side effect: it stores the corner factor that
	// calculate_distorted_point reads for other pixels. The position itself is dropped.
	if (st.scale_cache >= 1.0) {
		int32_t ignored_x;
		int32_t ignored_y;
		calculate_lens_corrected_point(0, 0, &ignored_x, &ignored_y);
	}
	const lc_lens_coefficients c = lc_automatic_coefficients();
	const int32_t scale = lc_automatic_scale_factor(c);
	int32_t sx_left;
	int32_t sy_top;
	int32_t ignored;
	// Probes the left edge on the row of the optical axis, then the top edge on its column, so
	// each call yields one useful coordinate.
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, scale, 0,
				  fixed_to_int_f(st.optical_axis_y, f), &sx_left, &ignored);
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, scale,
				  fixed_to_int_f(st.optical_axis_x, f), 0, &ignored, &sy_top);

	*corrected_horizontal_fov = corrected_angle(h, edge_factor(half_width, sx_left, f), two, f);
	*corrected_vertical_fov = corrected_angle(v, edge_factor(half_height, sy_top, f), two, f);
	return true;
}

} /* namespace */

void calculate_lens_corrected_fov(double horizontal_fov, double vertical_fov,
				  double *corrected_horizontal_fov, double *corrected_vertical_fov)
{
	const int32_t mode = library_state.mode;

	if (mode == 2 && corrected_fov(horizontal_fov, vertical_fov, corrected_horizontal_fov,
				       corrected_vertical_fov))
		return;
	// A refused mode 2 call has already logged its reason, and mode 0 passes through silently.
	if (mode != 0 && mode != 2)
		lc_log_err_fn("Not implemented for mode %d", mode);
	*corrected_horizontal_fov = horizontal_fov;
	*corrected_vertical_fov = vertical_fov;
}

LC_EXPORT void lens_correction_calculate_lens_corrected_fov(double horizontal_fov,
							    double vertical_fov,
							    double *corrected_horizontal_fov,
							    double *corrected_vertical_fov)
{
	if (!corrected_horizontal_fov || !corrected_vertical_fov) {
		lc_log_null(__func__);
		return;
	}
	calculate_lens_corrected_fov(horizontal_fov, vertical_fov, corrected_horizontal_fov,
				     corrected_vertical_fov);
}
