/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The table hoists the per-row and per-column work out of its loops and
 * reads the corner factor once. Over whole tables of many cameras, in every
 * mode, it must agree byte for byte with the plain evaluation of each grid
 * point, including the edge values, the result and the corner factor left
 * behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/state.h"
#include "geometry_fixture.h"
#include "lens_correction.h"
#include "reference_model.h"

using namespace lc_test;

namespace {

struct exact_config {
	const char *name;
	camera cam;
};

camera config(uint32_t w, uint32_t h, int32_t f, int32_t hw, double ax, double ay,
	      std::vector<double> c, double alignment = 0.0)
{
	camera cam;
	cam.width = w;
	cam.height = h;
	cam.math_frac_bits = f;
	cam.hw_frac_bits = hw;
	cam.axis_x = ax;
	cam.axis_y = ay;
	cam.alignment = alignment;
	/* a different automatic model, so that each mode shows which it uses */
	cam.automatic = {c[0] * 1.03, c[1], c[2] - 0.02, c[3]};
	cam.manual = std::move(c);
	return cam;
}

const exact_config exact_configs[] = {
	{"full_hd_barrel", config(1920, 1080, 16, 4, 960, 540, {1.0, 0, -0.1, 0})},
	{"full_hd_pincushion", config(1920, 1080, 16, 4, 960, 540, {1.0, 0, 0.1, 0})},
	{"uhd_off_centre",
	 config(3840, 2160, 16, 4, 1900.5, 1100.25, {0.98, 0.01, -0.12, 0.015}, 0.5)},
	{"uhd_aligned_to_columns", config(3840, 2160, 16, 2, 1920, 1080, {1.0, 0, -0.08, 0}, 1.0)},
	{"hd_12_bits", config(1280, 720, 12, 6, 640, 360, {1.0, 0, 0.1, 0})},
	{"hd_10_bits_no_tolerance", config(1280, 720, 10, 4, 700.5, 300.75, {1.05, 0, -0.2, 0})},
	{"full_hd_20_bits", config(1920, 1080, 20, 3, 960, 540, {1.0, -0.02, -0.05, 0.01})},
	{"vga_8_bits", config(640, 480, 8, 0, 300, 250, {1.2, 0, -0.3, 0.05}, 0.25)},
	{"integer_pixels", config(1281, 721, 0, 4, 640, 361, {2, -1, 1, 0})},
	{"negative_p", config(1920, 1080, 16, 4, 960, 540, {-0.5, 0, -0.8, 0})},
	{"p_through_zero", config(1920, 1080, 16, 4, 960, 540, {0.2, 0, -0.9, 0.1})},
	{"all_zero", config(1920, 1080, 16, 4, 960, 540, {0, 0, 0, 0})},
	{"hw_bits_shift_out", config(1920, 1080, 16, 32, 960, 540, {1.0, 0, -0.1, 0})},
	{"wrapping_entries", config(1920, 1080, 16, 6, 960, 540, {3.0, 0, 2.0, 0})},
	{"odd_small", config(33, 33, 16, 4, 16.5, 16.5, {1.0, 0.1, -0.1, 0.05})},
	{"axis_off_image", config(1280, 720, 16, 4, 1500, 900, {1.0, 0, -0.1, 0})},
	{"wider_than_kept_columns", config(9000, 200, 14, 2, 4500, 100, {1.0, 0, -0.1, 0})},
	{"invalid_axis", config(1920, 1080, 16, 4, 1.0, 540, {1.0, 0, -0.1, 0})},
};

struct exact_case {
	exact_config config;
	int32_t mode;
	double cache; /* the corner factor before the call */
};

std::vector<exact_case> exact_cases()
{
	std::vector<exact_case> cases;
	for (const exact_config &c : exact_configs)
		for (int32_t mode : {0, 1, 2})
			for (double cache : {1.0, 0.5, 1.7, std::nan("")})
				cases.push_back({c, mode, cache});
	return cases;
}

std::string exact_case_name(const testing::TestParamInfo<exact_case> &param)
{
	const exact_case &c = param.param;
	const char *cache = std::isnan(c.cache) ? "nan"
			    : c.cache == 1.0	? "one"
			    : c.cache < 1.0	? "below_one"
						: "above_one";
	return std::string(c.config.name) + "_mode" + std::to_string(c.mode) + "_cache_" + cache;
}

class TableExactness : public GeometryTest, public testing::WithParamInterface<exact_case> {};

TEST_P(TableExactness, AgreesWithPlainEvaluation)
{
	const exact_case &c = GetParam();
	camera cam = c.config.cam;
	cam.mode = c.mode;
	apply(cam);
	library_state.scale_cache = c.cache;

	const size_t entries =
		static_cast<size_t>((cam.width + 31) / 32 + 1) * ((cam.height + 31) / 32 + 1);
	std::vector<uint8_t> fast(entries * 8);
	std::mt19937 random(static_cast<uint32_t>(entries));
	for (uint8_t &b : fast)
		b = static_cast<uint8_t>(random());
	std::vector<uint8_t> plain = fast;

	lc_ref::model_state s = lc_ref::from_library();
	int32_t plain_edges[4] = {1, 2, 3, 4};
	const int plain_result = lc_ref::transformation_table(s, plain, plain_edges);

	int32_t fast_edges[4] = {1, 2, 3, 4};
	const int fast_result = lens_correction_calculate_transformation_table(
		fast.data(), &fast_edges[0], &fast_edges[1], &fast_edges[2], &fast_edges[3]);

	ASSERT_EQ(fast_result, plain_result);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(fast_edges[i], plain_edges[i]) << "edge " << i;
	for (size_t i = 0; i < fast.size(); i++)
		ASSERT_EQ(fast[i], plain[i]) << "entry " << i / 8 << " byte " << i % 8;
	if (std::isnan(s.scale_cache))
		EXPECT_TRUE(std::isnan(library_state.scale_cache));
	else
		EXPECT_EQ(library_state.scale_cache, s.scale_cache);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TableExactness, testing::ValuesIn(exact_cases()),
			 exact_case_name);

void PrintTo(const exact_case &c, std::ostream *os)
{
	*os << c.config.name << " mode " << c.mode << " corner factor " << c.cache;
}

} /* namespace */
