/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The mode-2 scale: x with x P(x) = t for the alignment's target. */
#include <gtest/gtest.h>

#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry_fixture.h"
#include "reference_model.h"

using namespace lc_test;

namespace {

struct scale_case {
	const char *name;
	camera cam;
	int32_t c[4];
	int32_t scale;
};

camera hd(double alignment, int32_t f = 16)
{
	camera c;
	c.alignment = alignment;
	c.math_frac_bits = f;
	return c;
}

camera axis_at(double x, double y)
{
	camera c;
	c.axis_x = x;
	c.axis_y = y;
	return c;
}

const scale_case scale_cases[] = {
	/* 1920 x 1080, axis (960, 540): t = 1.0, five updates */
	{"barrel", hd(0.0), {65536, 0, -6554, 0}, 75570},
	/* four updates */
	{"pincushion", hd(0.0), {65536, 0, 6554, 0}, 60407},
	/* t = 960/540 lies beyond every x P(x): all 100 iterations */
	{"unreachable_target", hd(1.0), {65536, 0, -6554, 0}, 68486},
	{"identity", hd(0.0), {65536, 0, 0, 0}, 65536},
	{"identity_12_bits", hd(0.0, 12), {4096, 0, 0, 0}, 4096},
	{"all_zero", hd(0.0), {0, 0, 0, 0}, 65536},
	{"axis_on_first_row", axis_at(960.0, 0.0), {65536, 0, -6554, 0}, 65536},
};

class ScaleFactor : public GeometryTest, public testing::WithParamInterface<scale_case> {};

TEST_P(ScaleFactor, SolvesTheDocumentedValues)
{
	const scale_case &c = GetParam();
	apply(c.cam);
	EXPECT_EQ(calculate_scale_factor(c.c[0], c.c[1], c.c[2], c.c[3]), c.scale);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleFactor, testing::ValuesIn(scale_cases), case_name<scale_case>);

/* The target distance runs from the first row (alignment 0) to the first
 * column (alignment 1); one half takes the mean of the two. */
TEST_F(GeometryTest, AlignmentChoosesTheTargetDistance)
{
	struct alignment_case {
		double alignment;
		double axis_x;
		double axis_y;
		double same_as_axis_y; /* with alignment 0 */
	};
	constexpr alignment_case cases[] = {
		{0.0, 1000.0, 400.0, 400.0},  {0.0, 300.0, 400.0, 400.0},
		{1.0, 1000.0, 400.0, 1000.0}, {1.0, 1000.0, 800.0, 1000.0},
		{0.5, 1000.0, 400.0, 700.0},
	};
	for (const alignment_case &c : cases) {
		SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " axis "
						<< c.axis_x << "," << c.axis_y);
		camera cam = axis_at(c.axis_x, c.axis_y);
		cam.alignment = c.alignment;
		apply(cam);
		const int32_t s = calculate_scale_factor(65536, 0, -6554, 0);

		apply(axis_at(960.0, c.same_as_axis_y));
		EXPECT_EQ(s, calculate_scale_factor(65536, 0, -6554, 0));
	}
}

/* Below 12 fraction bits the tolerance is 0: the solve runs until g = 0 or
 * the limit, and still agrees with the plain evaluation. Negative and zero
 * polynomials are used as they come. */
TEST_F(GeometryTest, ScaleAgreesWithPlainEvaluation)
{
	const int32_t fracs[] = {4, 8, 11, 12, 16, 20};
	const double coefficient_sets[][4] = {
		{1.0, 0.0, -0.1, 0.0}, {1.0, 0.05, 0.1, -0.02}, {-1.0, 0.0, 0.3, 0.0},
		{0.0, 0.0, 0.0, 0.0},  {0.3, 0.0, 0.0, 0.0},	{2.0, -3.0, 1.0, 0.0},
	};
	for (int32_t f : fracs) {
		for (const auto &set : coefficient_sets) {
			for (double alignment : {0.0, 0.5, 1.0}) {
				camera cam = axis_at(900.0, 500.0);
				cam.math_frac_bits = f;
				cam.alignment = alignment;
				apply(cam);
				const std::vector<int32_t> c =
					fixed_coefficients({set[0], set[1], set[2], set[3]}, f);
				SCOPED_TRACE(testing::Message()
					     << "f " << f << " c " << set[0] << "," << set[1] << ","
					     << set[2] << "," << set[3] << " alignment "
					     << alignment);
				const lc_ref::model_state s = lc_ref::from_library();
				EXPECT_EQ(calculate_scale_factor(c[0], c[1], c[2], c[3]),
					  lc_ref::scale_factor(s, c.data()));
			}
		}
	}
}

/* With no image size there is no radius to divide by: no scale. */
TEST_F(GeometryTest, ScaleWithoutImageSizeIsOne)
{
	camera cam;
	apply(cam);
	library_state.norm_radius = 0;
	EXPECT_EQ(calculate_scale_factor(65536, 0, -6554, 0), 65536);
}

/* A difference t - g of 2^31 wraps to INT32_MIN in 32 bits; its magnitude
 * is 2^31, far outside the tolerance, so the solve goes on (and here ends
 * at x = 0) instead of stopping at once with x = t and the scale 1.0. */
TEST_F(GeometryTest, ScaleDifferenceOfTwoToThe31IsNotWithinTolerance)
{
	apply(camera{});
	library_state.norm_radius = 2;
	library_state.optical_axis_y = 32768; /* t = 2^30 */
	library_state.alignment = 0;
	/* P = -1.0: g = -2^30 at x = t */
	EXPECT_EQ(calculate_scale_factor(-65536, 0, 0, 0), 0);
	const lc_ref::model_state s = lc_ref::from_library();
	const int32_t c[4] = {-65536, 0, 0, 0};
	EXPECT_EQ(lc_ref::scale_factor(s, c), 0);
}

void PrintTo(const scale_case &c, std::ostream *os)
{
	*os << c.name;
}

} /* namespace */
