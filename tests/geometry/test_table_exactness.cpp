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
#include "geometry/table_vector.h"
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
	/* a radius of 4 pixels: sums of squares wrap below 0 at 16 bits */
	{"squares_wrap", config(2000, 8, 16, 4, 1000, 4, {1.0, 0, -0.1, 0})},
	{"squares_wrap_off_axis", config(1000, 16, 16, 4, 3, 9, {0.9, 0.2, -0.3, 0.1})},
};

struct exact_case {
	exact_config config;
	int32_t mode;
	double cache; /* the corner factor before the call */
	bool vectors; /* eight points at once where the processor can */
};

std::vector<exact_case> exact_cases()
{
	std::vector<exact_case> cases;
	for (const exact_config &c : exact_configs)
		for (int32_t mode : {0, 1, 2})
			for (double cache : {1.0, 0.5, 1.7, std::nan("")})
				for (bool vectors : {true, false})
					cases.push_back({c, mode, cache, vectors});
	return cases;
}

std::string exact_case_name(const testing::TestParamInfo<exact_case> &param)
{
	const exact_case &c = param.param;
	const char *cache = std::isnan(c.cache) ? "nan"
			    : c.cache == 1.0	? "one"
			    : c.cache < 1.0	? "below_one"
						: "above_one";
	return std::string(c.config.name) + "_mode" + std::to_string(c.mode) + "_cache_" + cache +
	       (c.vectors ? "" : "_scalar");
}

class TableExactness : public GeometryTest, public testing::WithParamInterface<exact_case> {};

/* The vectors on or off for one test. */
struct vectors_for_test {
	explicit vectors_for_test(bool on) { lc_table_vectors_enabled = on; }
	~vectors_for_test() { lc_table_vectors_enabled = true; }
};

/* The library's table against the plain evaluation, edges, result and the
 * corner factor left behind included. */
void expect_plain_table(const camera &cam)
{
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

TEST_P(TableExactness, AgreesWithPlainEvaluation)
{
	const exact_case &c = GetParam();
	camera cam = c.config.cam;
	cam.mode = c.mode;
	apply(cam);
	library_state.scale_cache = c.cache;
	const vectors_for_test vectors(c.vectors);
	expect_plain_table(cam);
}

INSTANTIATE_TEST_SUITE_P(Cameras, TableExactness, testing::ValuesIn(exact_cases()),
			 exact_case_name);

void PrintTo(const exact_case &c, std::ostream *os)
{
	*os << c.config.name << " mode " << c.mode << " corner factor " << c.cache
	    << (c.vectors ? "" : " scalar");
}

/*
 * Cameras drawn at random at 16 fraction bits, the format of the vector
 * path: sizes, axes inside and outside the image, strong and weak lenses,
 * either mode and corner factor, against the plain evaluation.
 */
TEST_F(GeometryTest, RandomCamerasAgreeWithPlainEvaluation)
{
	std::mt19937 random(20261224);
	auto uniform = [&](double lo, double hi) {
		return std::uniform_real_distribution<double>(lo, hi)(random);
	};
	auto pick = [&](uint32_t lo, uint32_t hi) {
		return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
	};
	const double caches[] = {1.0, 0.5, 1.7, 0.95};

	for (int i = 0; i < 100; i++) {
		const uint32_t w = pick(2, 4000);
		const uint32_t h = pick(2, 2500);
		camera cam = config(w, h, 16, static_cast<int32_t>(pick(0, 6)),
				    std::floor(uniform(-0.2, 1.2) * w * 4) / 4,
				    std::floor(uniform(-0.2, 1.2) * h * 4) / 4,
				    {uniform(-1.5, 2.5), uniform(-0.5, 0.5), uniform(-1.0, 1.0),
				     uniform(-0.5, 0.5)},
				    uniform(0, 1));
		cam.mode = pick(0, 1) == 0 ? 0 : 2;
		SCOPED_TRACE(testing::Message()
			     << "camera " << i << ": " << w << "x" << h << " axis " << cam.axis_x
			     << "," << cam.axis_y << " mode " << cam.mode);
		apply(cam);
		library_state.scale_cache = caches[pick(0, 3)];
		ASSERT_NO_FATAL_FAILURE(expect_plain_table(cam));
	}
}

} /* namespace */
