/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The mode-2 scale for coefficients the caller passes. */
#include <gtest/gtest.h>
#include <syslog.h>

#include <cmath>

#include "core/convert.h"
#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry_fixture.h"
#include "lens_correction.h"
#include "syslog_capture.h"

using namespace lc_test;

namespace {

// Checks the path from double coefficients to the returned crop factor: conversion to fixed point
// through single precision, the solved scale, and its return as a double. The solve must leave
// scale_cache alone in each tested mode, and a zero normalization radius must yield 1.0 with one
// error message.
struct conversion_case {
	double value;
	int32_t single; /* through single precision */
	int32_t dbl;	/* through double precision */
};

// 0.3097 * 65536 is 20296.4992; single precision rounds that to 20296.5, and adding 0.5 then
// reaches 20297. The 40000 rows exceed the 16-bit integer part and saturate.
constexpr conversion_case conversions[] = {
	{0.1, 6554, 6554},
	{-0.1, -6554, -6554},
	{0.3097, 20297, 20296},
	{1.0, 65536, 65536},
	{0.0, 0, 0},
	{-1.5, -98304, -98304},
	{40000.0, INT32_MAX, INT32_MAX},
	{-40000.0, INT32_MIN, INT32_MIN},
};

TEST_F(GeometryTest, CoefficientsConvertThroughSinglePrecision)
{
	library_state.math_frac_bits = 16;
	for (const conversion_case &c : conversions) {
		SCOPED_TRACE(c.value);
		EXPECT_EQ(float_to_fixed(c.value), c.single);
		EXPECT_EQ(double_to_fixed(c.value), c.dbl);
	}
	EXPECT_EQ(float_to_fixed(std::nan("")), 0);
}

struct crop_case {
	const char *name;
	double c[4];
	double factor;
};

// The axis row lies one radius from the origin, so each factor solves x * (1 + c3 * x * x) = 1 to
// within 2^-12: for barrel, x = 1.1531 gives about 0.9998.
const crop_case crop_cases[] = {
	{"identity", {1.0, 0.0, 0.0, 0.0}, 1.0},
	{"barrel", {1.0, 0.0, -0.1, 0.0}, 75570.0 / 65536.0},
	{"pincushion", {1.0, 0.0, 0.1, 0.0}, 60407.0 / 65536.0},
};

class CropFactor : public GeometryTest, public testing::WithParamInterface<crop_case> {};

/* The scale of the documented models, whatever the mode; nothing changes. */
TEST_P(CropFactor, IsTheSolvedScale)
{
	const crop_case &c = GetParam();
	for (int32_t mode : {0, 1, 2}) {
		SCOPED_TRACE(mode);
		camera cam;
		cam.mode = mode;
		apply(cam);
		// A value other than 1.0, so that a reset of the cache would show as well.
		library_state.scale_cache = 0.75;
		EXPECT_EQ(lens_correction_calculate_crop_factor(c.c[0], c.c[1], c.c[2], c.c[3]),
			  c.factor);
		EXPECT_EQ(library_state.scale_cache, 0.75);
	}
	EXPECT_TRUE(logs().empty()) << logs_dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, CropFactor, testing::ValuesIn(crop_cases), case_name<crop_case>);

/* 0.3097 is solved as 20297, not as the 20296 of double precision, and the
 * result is a single-precision value. */
TEST_F(GeometryTest, CropFactorSolvesTheSinglePrecisionCoefficient)
{
	apply(camera{});
	const int32_t single = calculate_scale_factor(20297, 0, 0, 0);
	const int32_t dbl = calculate_scale_factor(20296, 0, 0, 0);
	// If both inputs solved to the same scale, the check below could not tell the two conversions
	// apart.
	ASSERT_NE(single, dbl);

	const double factor = lens_correction_calculate_crop_factor(0.3097, 0.0, 0.0, 0.0);
	EXPECT_EQ(factor, static_cast<double>(static_cast<float>(single) * 0x1p-16f));
	EXPECT_EQ(factor, static_cast<double>(static_cast<float>(factor)));
}

/* With no image size there is no scale to solve: 1.0, once refused. */
TEST_F(GeometryTest, CropFactorWithoutImageSize)
{
	// The axis is set to (960, 540) directly, without apply, so the radius stays 0 and is the only
	// reason to refuse.
	library_state.math_frac_bits = 16;
	library_state.optical_axis_x = 62914560;
	library_state.optical_axis_y = 35389440;
	EXPECT_EQ(lens_correction_calculate_crop_factor(1.0, 0.0, -0.1, 0.0), 1.0);
	EXPECT_EQ(logs_count(LOG_ERR, "lens_correction_calculate_crop_factor: Normalization radius "
				      "is 0"),
		  1)
		<< logs_dump();
	EXPECT_EQ(logs().size(), 1u);
}

void PrintTo(const crop_case &c, std::ostream *os)
{
	*os << c.name;
}

} /* namespace */
