/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The field of view left after the mode-2 correction. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <cmath>

#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry_fixture.h"
#include "lens_correction.h"
#include "reference_model.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

struct fov {
	double horizontal = -1234.0;
	double vertical = -1234.0;
};

fov corrected(double h, double v)
{
	fov out;
	lens_correction_calculate_lens_corrected_fov(h, v, &out.horizontal, &out.vertical);
	return out;
}

/* 1920 x 1080, axis (960, 540), mode 2 with the automatic model (c1, 0, c3, 0). */
void mode2_camera(int32_t c1, int32_t c3)
{
	camera cam;
	cam.mode = 2;
	apply(cam);
	set_coefficients({65536, 0, 0, 0}, {c1, 0, c3, 0});
}

TEST_F(GeometryTest, FieldOfViewUnchangedInModeZero)
{
	apply(camera{});
	const fov out = corrected(90.0, 60.0);
	EXPECT_EQ(out.horizontal, 90.0);
	EXPECT_EQ(out.vertical, 60.0);
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

TEST_F(GeometryTest, FieldOfViewNotImplementedInOtherModes)
{
	for (int32_t mode : {1, 3, -2}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		apply(cam);
		logs_clear();
		const fov out = corrected(90.0, 60.0);
		EXPECT_EQ(out.horizontal, 90.0);
		EXPECT_EQ(out.vertical, 60.0);
		EXPECT_EQ(logs_count(LOG_ERR,
				     "calculate_lens_corrected_fov: Not implemented for mode " +
					     std::to_string(mode)),
			  1)
			<< logs_dump();
		EXPECT_EQ(logs().size(), 1u);
	}
}

struct fov_case {
	const char *name;
	int32_t c1;
	int32_t c3;
	int32_t left_source; /* column of the left probe */
	int32_t top_source;  /* row of the top probe */
	double horizontal;   /* in */
	double vertical;
	double expected_horizontal; /* out, to 0.005 degrees */
	double expected_vertical;
};

const fov_case fov_cases[] = {
	/* kx = 720/960 = 0.75: 2 atan(0.75) = 73.74, 73.75 with the rounded constants */
	{"left_at_240", 56500, -3500, 240, 0, 90.0, 60.0, 73.755, 60.009},
	/* both sources outside: factors of exactly 1.0, still not exactly 90 */
	{"both_outside", 52000, 1000, -59, -1, 90.0, 60.0, 90.014, 60.009},
	/* a source past the centre gives a negative factor, unclamped */
	{"left_past_centre", 30000, -7000, 971, 546, 90.0, 60.0, -1.0, -1.0},
};

class FieldOfView : public GeometryTest, public testing::WithParamInterface<fov_case> {};

TEST_P(FieldOfView, ShrinksByTheEdgeProbes)
{
	const fov_case &c = GetParam();
	mode2_camera(c.c1, c.c3);

	/* where the probes land, by the plain evaluation */
	lc_ref::model_state s = lc_ref::from_library();
	int32_t x;
	int32_t y;
	lc_ref::distorted_point(s, s.auto_value, lc_ref::scale_factor(s, s.auto_value), 0, 0, &x,
				&y);
	const int32_t scale = lc_ref::scale_factor(s, s.auto_value);
	lc_ref::distorted_point(s, s.auto_value, scale, 0, 540, &x, &y);
	EXPECT_EQ(x, c.left_source);
	lc_ref::distorted_point(s, s.auto_value, scale, 960, 0, &x, &y);
	EXPECT_EQ(y, c.top_source);

	const fov out = corrected(c.horizontal, c.vertical);
	if (c.expected_horizontal < 0)
		EXPECT_LT(out.horizontal, 0.0);
	else
		EXPECT_NEAR(out.horizontal, c.expected_horizontal, 0.005);
	if (c.expected_vertical < 0)
		EXPECT_LT(out.vertical, 0.0);
	else
		EXPECT_NEAR(out.vertical, c.expected_vertical, 0.005);
	EXPECT_TRUE(logs().empty()) << logs_dump();
	/* mode 2 with a corner factor of 1.0 maps (0, 0) first */
	EXPECT_EQ(library_state.scale_cache, s.scale_cache);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldOfView, testing::ValuesIn(fov_cases), case_name<fov_case>);

/* The mathematics the fixed point follows: 2 atan(k tan(a / 2)). */
TEST_F(GeometryTest, FieldOfViewFollowsTheTangentRule)
{
	mode2_camera(56500, -3500);
	const double k = 0.75;
	for (double a : {30.0, 60.0, 90.0, 120.0, 150.0}) {
		SCOPED_TRACE(a);
		library_state.scale_cache = 1.0;
		const fov out = corrected(a, a);
		const double want =
			2.0 * std::atan(k * std::tan(a / 2.0 * M_PI / 180.0)) * 180.0 / M_PI;
		EXPECT_NEAR(out.horizontal, want, 0.05);
	}
}

/* A corner factor below 1.0 is used as it stands, and only a probe at
 * (0, 0) would change it. */
TEST_F(GeometryTest, FieldOfViewKeepsACornerFactorBelowOne)
{
	mode2_camera(56500, -3500);
	library_state.scale_cache = 0.5;
	corrected(90.0, 60.0);
	EXPECT_EQ(library_state.scale_cache, 0.5);
}

TEST_F(GeometryTest, FieldOfViewRefusesNullPointers)
{
	mode2_camera(56500, -3500);
	double h = 1.5;
	double v = 2.5;
	lens_correction_calculate_lens_corrected_fov(90.0, 60.0, &h, nullptr);
	lens_correction_calculate_lens_corrected_fov(90.0, 60.0, nullptr, &v);
	EXPECT_EQ(h, 1.5);
	EXPECT_EQ(v, 2.5);
	EXPECT_EQ(library_state.scale_cache, 1.0);
	EXPECT_EQ(logs_count(LOG_ERR, "lens_correction_calculate_lens_corrected_fov: Received "
				      "Null-pointer as input values"),
		  2)
		<< logs_dump();
	EXPECT_EQ(logs().size(), 2u);
}

struct refusal_case {
	const char *name;
	uint32_t width;
	uint32_t height;
	int32_t frac_bits;
	int32_t radius; /* 0: as the image size gives it */
	double horizontal;
	double vertical;
	const char *message;
};

const refusal_case refusal_cases[] = {
	{"no_image_size", 0, 0, 16, 0, 90.0, 60.0,
	 "calculate_lens_corrected_fov: Normalization radius is 0"},
	{"one_pixel_wide", 1, 1080, 16, 0, 90.0, 60.0,
	 "calculate_lens_corrected_fov: Unusable image size 1x1080"},
	{"half_height_shifted_out", 1920, 131072, 16, 0, 90.0, 60.0,
	 "calculate_lens_corrected_fov: Unusable image size 1920x131072"},
	{"two_does_not_fit", 1922, 1082, 31, 12345, 90.0, 60.0,
	 "calculate_lens_corrected_fov: MathFracBits 31 out of range"},
	/* half of 180 degrees lands just past pi/2: a cosine below 0 */
	{"horizontal_180", 1920, 1080, 16, 0, 180.0, 60.0,
	 "calculate_lens_corrected_fov: Field of view 180.000000 out of range"},
	{"vertical_200", 1920, 1080, 16, 0, 90.0, 200.0,
	 "calculate_lens_corrected_fov: Field of view 200.000000 out of range"},
	{"both_beyond", 1920, 1080, 16, 0, 190.0, 181.0,
	 "calculate_lens_corrected_fov: Field of view 190.000000 out of range"},
};

class FieldOfViewRefusal : public GeometryTest, public testing::WithParamInterface<refusal_case> {};

/* A zero divisor, or a half-angle without a positive cosine: the inputs
 * come back unchanged after one message, and the corner factor is as it
 * was. */
TEST_P(FieldOfViewRefusal, ReturnsTheInputs)
{
	const refusal_case &c = GetParam();
	camera cam;
	cam.mode = 2;
	cam.width = c.width;
	cam.height = c.height;
	cam.math_frac_bits = c.frac_bits;
	cam.axis_x = 5.0;
	cam.axis_y = 5.0;
	apply(cam);
	if (c.radius)
		library_state.norm_radius = c.radius;
	logs_clear();

	const fov out = corrected(c.horizontal, c.vertical);
	EXPECT_EQ(out.horizontal, c.horizontal);
	EXPECT_EQ(out.vertical, c.vertical);
	EXPECT_EQ(library_state.scale_cache, 1.0);
	EXPECT_EQ(logs_count(LOG_ERR, c.message), 1) << logs_dump();
	EXPECT_EQ(logs().size(), 1u) << logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldOfViewRefusal, testing::ValuesIn(refusal_cases),
			 case_name<refusal_case>);

/* Just below 180 degrees the cosine is still positive. */
TEST_F(GeometryTest, FieldOfViewJustBelowHalfTurn)
{
	mode2_camera(52000, 1000);
	const fov out = corrected(179.0, 60.0);
	EXPECT_GT(out.horizontal, 178.0);
	EXPECT_LT(out.horizontal, 180.0);
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

/* Missing coefficients count as 0. */
TEST_F(GeometryTest, FieldOfViewWithFewerCoefficients)
{
	mode2_camera(56500, 0);
	const fov full = corrected(90.0, 60.0);
	library_state.scale_cache = 1.0;
	set_coefficients({65536}, {56500});
	const fov one = corrected(90.0, 60.0);
	EXPECT_EQ(one.horizontal, full.horizontal);
	EXPECT_EQ(one.vertical, full.vertical);
	library_state.scale_cache = 1.0;
	set_coefficients({}, {});
	const fov none = corrected(90.0, 60.0);
	library_state.scale_cache = 1.0;
	set_coefficients({0, 0, 0, 0}, {0, 0, 0, 0});
	const fov zeros = corrected(90.0, 60.0);
	EXPECT_EQ(none.horizontal, zeros.horizontal);
	EXPECT_EQ(none.vertical, zeros.vertical);
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

void PrintTo(const fov_case &c, std::ostream *os)
{
	*os << c.name;
}

void PrintTo(const refusal_case &c, std::ostream *os)
{
	*os << c.name;
}

} /* namespace */
