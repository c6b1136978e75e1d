/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* point, fov and crop-factor print what the library itself computes. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "geometry/geometry.h"
#include "lens_correction.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/* The library of this process on the same root and image size, with the
 * automatic coefficients at their defaults, as the tool (and the camera's
 * service) starts them. */
struct own_library {
	// The configuration must be read before the coefficients can be counted, so the init call
	// comes first and the vectors are sized from its result. The manual values are fetched before
	// the defaults are set, then written back unchanged under their own indices.
	explicit own_library(uint32_t width, uint32_t height)
	{
		EXPECT_EQ(lens_correction_init(), 0);
		lens_correction_init_table(width, height);
		const uint32_t n = lens_correction_get_number_coefficients();
		std::vector<double> manual(n);
		std::vector<uint32_t> indices(n);
		for (uint32_t i = 0; i < n; i++)
			indices[i] = i;
		EXPECT_EQ(lens_correction_get_coefficients(n, nullptr, manual.data()), 0);
		lens_correction_set_default_coefficients();
		lens_correction_set_coefficients(n, indices.data(), manual.data());
	}
	// The tests hold this object in an inner block, so the library is freed before the next case
	// starts it again on another root.
	~own_library() { lens_correction_free(); }
};

/* Each printed line as a double, exactly as it was written. */
std::vector<double> numbers_of(const std::string &out)
{
	// strtod gives 0 for a line that is no number, so such a line still counts as a value. The
	// size checked by the callers is therefore the number of lines printed.
	std::vector<double> values;
	for (const std::string &line : lines_of_text(out))
		values.push_back(strtod(line.c_str(), nullptr));
	return values;
}

// Kept as text because the same string goes into the configuration and is expected in the JSON
// output.
const char *const modes[] = {"0", "1", "2"};

TEST(ToolCalculations, PointIsTheLibrarysCorrectedPoint)
{
	struct point {
		int x, y;
	};
	// The first corner, a point on the top edge, the last pixel of 1920 x 1080, the axis itself at
	// (960, 540), and two points outside the image. The negative ones also require the tool to
	// take "-5" as a coordinate and not as an option.
	constexpr point points[] = {{0, 0},  {555, 0},	 {1919, 1079},
				    {-5, 7}, {960, 540}, {3000, -40}};
	for (const char *mode : modes) {
		std::string config = config_set(tool_config(), "OpticalAxis", "x", "960");
		config = config_set(config, "OpticalAxis", "y", "540");
		tool_root root(config_set(config, "Control", "Mode", mode));
		for (const point &p : points) {
			SCOPED_TRACE("mode " + std::string(mode) + ", point " +
				     std::to_string(p.x) + ", " + std::to_string(p.y));
			const tool_result r =
				root.run("point", {std::to_string(p.x), std::to_string(p.y)});
			const tool_result j = root.run(
				"point", {std::to_string(p.x), std::to_string(p.y), "--json"});
			ASSERT_EQ(r.status, 0) << r.err;
			ASSERT_EQ(j.status, 0) << j.err;

			/* The tool starts with the corner factor of a fresh process. */
			reset_scale_cache();
			int cx = 0;
			int cy = 0;
			{
				// These numbers must equal the tool's default image size, because the runs above
				// pass no --width or --height.
				own_library lib(1920, 1080);
				lens_correction_calculate_lens_corrected_point_i(p.x, p.y, &cx,
										 &cy);
			}
			EXPECT_EQ(r.out, std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
			// Only mode 2 reports the automatic coefficients; modes 0 and 1 both report manual.
			const std::string correction =
				std::string(mode) == "2" ? "automatic" : "manual";
			EXPECT_EQ(j.out, "{\"mode\":" + std::string(mode) + ",\"correction\":\"" +
						 correction + "\",\"x\":" + std::to_string(p.x) +
						 ",\"y\":" + std::to_string(p.y) +
						 ",\"corrected_x\":" + std::to_string(cx) +
						 ",\"corrected_y\":" + std::to_string(cy) + "}\n");
		}
	}
}

TEST(ToolCalculations, FovIsTheLibrarysFieldOfView)
{
	struct fov {
		double h, v;
	};
	constexpr fov fovs[] = {{90.0, 60.0}, {120.5, 70.25}, {10.0, 5.0}};
	for (const char *mode : modes) {
		for (const fov &f : fovs) {
			SCOPED_TRACE("mode " + std::string(mode) + ", fov " + std::to_string(f.h));
			tool_root root(config_set(tool_config(), "Control", "Mode", mode));
			char h[32];
			char v[32];
			// Seventeen significant digits bring back exactly the same double, so the tool
			// computes from the same input as the library call below. The longest such text, with
			// sign, point and exponent, fits in 32 bytes.
			snprintf(h, sizeof(h), "%.17g", f.h);
			snprintf(v, sizeof(v), "%.17g", f.v);
			const tool_result r =
				root.run("fov", {h, v, "--width", "64", "--height", "40"});
			ASSERT_EQ(r.status, 0) << r.err;

			double ch = 0;
			double cv = 0;
			// Each tool run is a new process, while this one lives through all nine cases of mode
			// and field of view and would otherwise carry its corner factor from one to the next.
			reset_scale_cache();
			{
				own_library lib(64, 40);
				lens_correction_calculate_lens_corrected_fov(f.h, f.v, &ch, &cv);
			}
			const std::vector<double> printed = numbers_of(r.out);
			ASSERT_EQ(printed.size(), 2u) << r.out;
			// The comparison is exact, so the tool has to print enough digits for strtod to return
			// the very double the library computed.
			EXPECT_EQ(printed[0], ch);
			EXPECT_EQ(printed[1], cv);
		}
	}
}

TEST(ToolCalculations, CropFactorIsTheLibrarysCropFactor)
{
	// The same four numbers twice: text goes to the tool's command line and value to the library,
	// so both must be changed together.
	struct coefficients {
		const char *text[4];
		double value[4];
	};
	const coefficients cases[] = {
		{{"1.0", "0", "0", "0"}, {1.0, 0, 0, 0}},
		{{"1.0", "0", "-0.05", "0"}, {1.0, 0, -0.05, 0}},
		{{"1", "0.1", "-0.3097", "0.01"}, {1, 0.1, -0.3097, 0.01}},
	};
	for (const coefficients &c : cases) {
		// The third coefficient differs in each case, so it is enough to name the failing one.
		SCOPED_TRACE(c.text[2]);
		tool_root root;
		const tool_result r =
			root.run("crop-factor", {c.text[0], c.text[1], c.text[2], c.text[3],
						 "--width", "64", "--height", "40"});
		ASSERT_EQ(r.status, 0) << r.err;
		double expected = 0;
		{
			own_library lib(64, 40);
			expected = lens_correction_calculate_crop_factor(c.value[0], c.value[1],
									 c.value[2], c.value[3]);
		}
		const std::vector<double> printed = numbers_of(r.out);
		ASSERT_EQ(printed.size(), 1u) << r.out;
		EXPECT_EQ(printed[0], expected);
	}
}

TEST(ToolCalculations, AutomaticCoefficientsOfModeTwo)
{
	std::string config = config_set(tool_config(), "Control", "Mode", "2");
	// The plain test configuration has c1 read-only, as the last test here shows. It is opened so
	// that all four automatic values can be set.
	config = config_set(config, "CoefficientControlData.c1", "ReadOnly", "false");
	tool_root root(config);
	// Must stay equal to the --automatic list just below, which gives the tool the same values as
	// text.
	const double automatic[4] = {1.0, 0.0, -0.125, 0.0};
	const std::vector<std::string> size = {"--width", "64",		 "--height",
					       "40",	  "--automatic", "1,0,-0.125,0"};

	std::vector<std::string> args = {"90", "60"};
	args.insert(args.end(), size.begin(), size.end());
	const tool_result fov = root.run("fov", args);
	args = {"3", "4"};
	args.insert(args.end(), size.begin(), size.end());
	const tool_result point = root.run("point", args);
	ASSERT_EQ(fov.status, 0) << fov.err;
	ASSERT_EQ(point.status, 0) << point.err;

	const uint32_t indices[4] = {0, 1, 2, 3};
	double ch = 0;
	double cv = 0;
	int cx = 0;
	int cy = 0;
	{
		own_library lib(64, 40);
		ASSERT_EQ(lens_correction_set_auto_coefficients(4, indices, automatic), 0);
		// The factor is reset after the coefficients change and again before the point, because
		// the tool computed the two results in separate processes.
		reset_scale_cache();
		lens_correction_calculate_lens_corrected_fov(90, 60, &ch, &cv);
		reset_scale_cache();
		lens_correction_calculate_lens_corrected_point_i(3, 4, &cx, &cy);
	}
	// Without this, the test would also pass if neither side applied a correction to the angle.
	EXPECT_NE(ch, 90.0);
	EXPECT_EQ(numbers_of(fov.out), (std::vector<double>{ch, cv}));
	EXPECT_EQ(point.out, std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
}

TEST(ToolCalculations, ReadOnlyAutomaticCoefficientIsNamed)
{
	tool_root root(config_set(tool_config(), "Control", "Mode", "2"));
	// A refused value is only a message on stderr: the run still succeeds with c1 at 1. The list
	// may also be shorter than the four coefficients of the configuration.
	const tool_result r = root.run("point", {"3", "4", "--automatic", "1.5,0,-0.125"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.err.find("lens-correction-tool: --automatic: c1 = 1.5 is read-only; it stays "
			     "1\n"),
		  std::string::npos)
		<< r.err;
}

} /* namespace */
