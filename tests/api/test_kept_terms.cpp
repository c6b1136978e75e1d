/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The mapping keeps its mode-2 scale and corner factor between calls. Each
 * setter, the lifecycle calls and the table are interleaved here with
 * corrected points, and after every step each point must equal a fresh
 * solve and mapping of the state as it then is.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api_fixture.h"
#include "core/state.h"
#include "lens_correction.h"
#include "reference_model.h"

using namespace lc_test;

namespace {

struct pixel {
	int32_t x;
	int32_t y;
};

/* (0, 0) among them, which sets the corner factor the others use. */
constexpr pixel pixels[] = {{555, 0}, {0, 0},	   {1919, 1079}, {-40, 33},
			    {960, 1}, {1300, 700}, {0, 0},	 {12, 1070}};

/* Every pixel through the exported function against a fresh evaluation of
 * a copy of the state, one after the other as a caller would map them. */
void expect_fresh_points(const std::string &step)
{
	SCOPED_TRACE(step);
	for (const pixel &p : pixels) {
		lc_ref::model_state s = lc_ref::from_library();
		const bool automatic = s.mode == 2;
		const int32_t *c = automatic ? s.auto_value : s.value;
		const int32_t scale = automatic ? lc_ref::scale_factor(s, c) : (1 << s.f);
		int32_t mx;
		int32_t my;
		lc_ref::distorted_point(s, c, scale, p.x, p.y, &mx, &my);

		int out_x = -7777;
		int out_y = -7777;
		lens_correction_calculate_lens_corrected_point_i(p.x, p.y, &out_x, &out_y);
		EXPECT_EQ(out_x, 2 * p.x - mx) << p.x << "," << p.y;
		EXPECT_EQ(out_y, 2 * p.y - my) << p.x << "," << p.y;
		EXPECT_EQ(library_state.scale_cache, s.scale_cache) << p.x << "," << p.y;
	}
}

int set_auto(uint32_t index, double value)
{
	return lens_correction_set_auto_coefficients(1, &index, &value);
}

int set_manual(uint32_t index, double value)
{
	return lens_correction_set_coefficients(1, &index, &value);
}

struct step {
	const char *name;
	std::function<void()> run;
};

class KeptTerms : public api_test {};

TEST_F(KeptTerms, InterleavedSettersAndPointsAgreeWithAFreshSolve)
{
	fixture_config config;
	config.mode = 2;
	/* a camera block that supports alignment */
	ASSERT_NO_FATAL_FAILURE(start(config, 1920, 1080, std::string("tovo-test-block")));

	std::vector<uint8_t> table(62 * 35 * 8);
	int32_t edges[4];
	const step steps[] = {
		{"start", [] {}},
		{"auto c3", [] { EXPECT_EQ(set_auto(2, -0.2), 0); }},
		{"auto c2", [] { EXPECT_EQ(set_auto(1, 0.05), 0); }},
		{"auto c3 unchanged", [] { EXPECT_EQ(set_auto(2, -0.2), 0); }},
		{"optical axis",
		 [] { EXPECT_EQ(lens_correction_set_optical_axis(900, 500, 800), 0); }},
		{"alignment", [] { EXPECT_EQ(lens_correction_set_alignment(0.5), 0); }},
		{"alignment 1", [] { EXPECT_EQ(lens_correction_set_alignment(1.0), 0); }},
		{"table",
		 [&] {
			 EXPECT_EQ(
				 lens_correction_calculate_transformation_table(
					 table.data(), &edges[0], &edges[1], &edges[2], &edges[3]),
				 0);
		 }},
		{"manual c3 in mode 2", [] { EXPECT_EQ(set_manual(2, 0.2), 0); }},
		{"mode 0", [] { EXPECT_EQ(lens_correction_set_mode(0), 0); }},
		{"manual c4 in mode 0", [] { EXPECT_EQ(set_manual(3, -0.3), 0); }},
		{"auto c3 in mode 0", [] { EXPECT_EQ(set_auto(2, 0.1), 0); }},
		{"mode 2", [] { EXPECT_EQ(lens_correction_set_mode(2), 0); }},
		{"smaller image", [] { EXPECT_EQ(lens_correction_init_table(1280, 720), 0); }},
		{"fov",
		 [] {
			 double h;
			 double v;
			 lens_correction_calculate_lens_corrected_fov(90, 60, &h, &v);
		 }},
		{"defaults", [] { EXPECT_EQ(lens_correction_set_default_coefficients(), 0); }},
		{"update", [] { EXPECT_EQ(lens_correction_update(), 0); }},
		{"auto c2 after update", [] { EXPECT_EQ(set_auto(1, -0.04), 0); }},
		{"mode 1", [] { EXPECT_EQ(lens_correction_set_mode(1), 0); }},
		{"free and init",
		 [] {
			 lens_correction_free();
			 ASSERT_EQ(lens_correction_init(), 0);
			 ASSERT_EQ(lens_correction_init_table(1920, 1080), 0);
		 }},
		{"mode 2 after init", [] { EXPECT_EQ(lens_correction_set_mode(2), 0); }},
		{"auto c3 after init", [] { EXPECT_EQ(set_auto(2, -0.15), 0); }},
		/* code that writes the state without a setter, in mode 2 and in
		 * mode 0, at the camera's 16 fraction bits */
		{"auto c2 by hand", [] { library_state.coefficients[1].auto_value += 3; }},
		{"auto c3 by hand", [] { library_state.coefficients[2].auto_value -= 1 << 13; }},
		{"optical axis x by hand", [] { library_state.optical_axis_x += 5 << 16; }},
		{"radius by hand", [] { library_state.norm_radius -= 1 << 16; }},
		{"alignment by hand", [] { library_state.alignment ^= 1; }},
		{"mode 0 by hand", [] { library_state.mode = 0; }},
		{"manual c1 by hand", [] { library_state.coefficients[0].value -= 1 << 12; }},
		{"manual c3 by hand", [] { library_state.coefficients[2].value += 7; }},
		{"optical axis y by hand", [] { library_state.optical_axis_y -= 3 << 16; }},
		{"radius by hand in mode 0", [] { library_state.norm_radius += 1 << 15; }},
		{"corner factor by hand in mode 0", [] { library_state.scale_cache = 0.75; }},
		{"mode 2 by hand", [] { library_state.mode = 2; }},
		/* with alignment 0 the scale depends on the vertical axis */
		{"alignment 0 by hand", [] { library_state.alignment = 0; }},
		{"optical axis y by hand in mode 2",
		 [] { library_state.optical_axis_y += 150 << 16; }},
		{"corner factor reset by hand", [] { library_state.scale_cache = 1.0; }},
		{"fraction bits changed by hand", [] { library_state.math_frac_bits = 12; }},
	};
	for (const step &s : steps) {
		s.run();
		expect_fresh_points(s.name);
		/* and once more, now from what was kept */
		expect_fresh_points(std::string(s.name) + ", again");
	}
}

} /* namespace */
