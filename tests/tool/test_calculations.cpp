/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* point, fov and crop-factor print what the library itself computes. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "api/settings_change.h"
#include "common/table_format.h"
#include "config_text.h"
#include "geometry/geometry.h"
#include "lens_correction.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;
using lct::table_entry_size;
using lct::table_points;

namespace {

/* The library of this process on the same root and image size, loaded as
 * the camera's service loads it (service/automatic_coefficients.cpp): the
 * automatic coefficients at their defaults, in memory only, the rest as
 * read. */
struct own_library {
	// No path is passed, so the tool_root with the configuration has to be made first. The library
	// keeps its state in the process, not in a handle: let one own_library go before making the
	// next. A constructor cannot use ASSERT, which returns, so after a failed check the remaining
	// calls still run.
	explicit own_library(uint32_t width, uint32_t height)
	{
		EXPECT_EQ(lens_correction_init(), 0);
		EXPECT_EQ(lc_settings_seed_automatic(), 0);
		lens_correction_init_table(width, height);
	}
	// Runs at the end of the enclosing block, also when an ASSERT leaves the test early, so no
	// loaded library is carried into the next case.
	~own_library() { lens_correction_free(); }
};

/* Each printed line as a double, exactly as it was written. */
std::vector<double> numbers_of(const std::string &out)
{
	// strtod rounds to the nearest double, so a number printed with enough digits comes back bit
	// for bit and the callers can compare with EXPECT_EQ. A line that is not a number reads as 0
	// without an error.
	std::vector<double> values;
	for (const std::string &line : lines_of_text(out))
		values.push_back(strtod(line.c_str(), nullptr));
	return values;
}

// Text, since the values go into the configuration file as they are. Modes 0 and 1 use the manual
// coefficients, mode 2 the automatic ones.
const char *const modes[] = {"0", "1", "2"};

TEST(ToolCalculations, PointIsTheLibrarysCorrectedPoint)
{
	struct point {
		int x, y;
	};
	// Two opposite corners of a 1920x1080 image, a point on its top edge, its centre, and two
	// points outside it, which the tool must accept as well.
	constexpr point points[] = {{0, 0},  {555, 0},	 {1919, 1079},
				    {-5, 7}, {960, 540}, {3000, -40}};
	for (const char *mode : modes) {
		// The axis goes to the centre of the image, 1920 / 2 = 960 and 1080 / 2 = 540, so the
		// point (960, 540) lies exactly on it.
		std::string config = config_set(tool_config(), "OpticalAxis", "x", "960");
		config = config_set(config, "OpticalAxis", "y", "540");
		tool_root root(config_set(config, "Control", "Mode", mode));
		for (const point &p : points) {
			SCOPED_TRACE("mode " + std::string(mode) + ", point " +
				     std::to_string(p.x) + ", " + std::to_string(p.y));
			// No size is given to the tool, so its answers match only if it settles on the same
			// 1920x1080 that own_library gets below.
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
				// The inner block frees the library before the next point loads it again; cx and
				// cy are declared outside it to outlive that.
				own_library lib(1920, 1080);
				lens_correction_calculate_lens_corrected_point_i(p.x, p.y, &cx,
										 &cy);
			}
			EXPECT_EQ(r.out, std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
			const std::string correction =
				std::string(mode) == "2" ? "automatic" : "manual";
			// The whole output is compared, so the order of the keys and the closing newline are
			// part of what is fixed here.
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
			// 17 significant digits bring any double back unchanged, so the tool computes from the
			// same value as the library call below. The longest such text is 24 characters, which
			// fits in 32 bytes.
			snprintf(h, sizeof(h), "%.17g", f.h);
			snprintf(v, sizeof(v), "%.17g", f.v);
			const tool_result r =
				root.run("fov", {h, v, "--width", "64", "--height", "40"});
			// The std::string makes this compare the characters; two plain char pointers would be
			// compared by address.
			if (mode == std::string("1")) {
				/* The library gives the input back: not a result. */
				EXPECT_EQ(r.status, 1);
				EXPECT_EQ(r.out, "");
				EXPECT_EQ(r.err,
					  "lens-correction-tool: mode 1 has no corrected field "
					  "of view: the library computes one in mode 2 (mode 0 "
					  "keeps the lens's)\n");
				continue;
			}
			ASSERT_EQ(r.status, 0) << r.err;

			double ch = 0;
			double cv = 0;
			// The corner factor outlives lens_correction_free(), so without this the value of an
			// earlier mode could be used, which a newly started tool never has.
			reset_scale_cache();
			{
				own_library lib(64, 40);
				lens_correction_calculate_lens_corrected_fov(f.h, f.v, &ch, &cv);
			}
			const std::vector<double> printed = numbers_of(r.out);
			// ASSERT, because the two lines below index the vector.
			ASSERT_EQ(printed.size(), 2u) << r.out;
			EXPECT_EQ(printed[0], ch);
			EXPECT_EQ(printed[1], cv);
		}
	}
}

/*
 * Where the library has no corrected field of view it gives the input
 * back; the tool says so instead of printing it as one, with a JSON object
 * whose corrected values are null, and fails.
 */
TEST(ToolCalculations, NoCorrectedFieldOfView)
{
	// h is kept as text so that it can stand unchanged in the expected JSON. For 179.9999 the half
	// angle is 89.99995 degrees and its cosine about 0.0000009, far below the smallest step of 16
	// fraction bits, 1/65536 or about 0.000015.
	const struct {
		const char *mode;
		const char *h;
		const char *why;
	} cases[] = {
		{"1", "90",
		 "mode 1 has no corrected field of view: the library computes one in mode 2 (mode "
		 "0 "
		 "keeps the lens's)"},
		/* Half the angle has no cosine in 16 fraction bits. */
		{"2", "179.9999",
		 "the library cannot compute the field of view (calculate_lens_corrected_fov: "
		 "Field "
		 "of view 179.999900 out of range)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mode);
		tool_root root(config_set(tool_config(), "Control", "Mode", c.mode));
		const std::vector<std::string> args = {c.h,  "60",	 "--width",
						       "64", "--height", "40"};
		const tool_result text = root.run("fov", args);
		EXPECT_EQ(text.status, 1);
		EXPECT_EQ(text.out, "");
		EXPECT_EQ(text.err, std::string("lens-correction-tool: ") + c.why + "\n");

		const tool_result json = root.run("fov", with(args, {"--json"}));
		EXPECT_EQ(json.status, 1);
		EXPECT_EQ(json.out,
			  std::string("{\"mode\":") + c.mode + ",\"correction\":\"" +
				  (c.mode == std::string("2") ? "automatic" : "manual") +
				  "\",\"horizontal_fov\":" + c.h +
				  ",\"vertical_fov\":60,\"corrected_horizontal_fov\":null,"
				  "\"corrected_vertical_fov\":null,\"no_corrected_fov\":\"" +
				  c.why + "\"}\n");
		// JSON carries the reason in its own field, but standard error must still hold the same
		// message as the text form.
		EXPECT_EQ(json.err, text.err);
	}
}

TEST(ToolCalculations, CropFactorIsTheLibrarysCropFactor)
{
	// Each number twice: text goes to the tool's command line, value to the library. The two must
	// name the same number, or the exact comparison at the end fails.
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
		SCOPED_TRACE(c.text[2]);
		tool_root root;
		const tool_result r =
			root.run("crop-factor", {c.text[0], c.text[1], c.text[2], c.text[3],
						 "--width", "64", "--height", "40"});
		ASSERT_EQ(r.status, 0) << r.err;
		double expected = 0;
		{
			own_library lib(64, 40);
			// The coefficients are arguments here, so the root can keep its standard
			// configuration.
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
	// c1 is read-only in the standard test configuration and would keep its saved value; with this
	// all four automatic values can be set.
	config = config_set(config, "CoefficientControlData.c1", "ReadOnly", "false");
	tool_root root(config);
	// The same numbers as in the --automatic option below. -0.125 is -1/8, which binary fixed
	// point holds exactly from 3 fraction bits on.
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

	// The library counts coefficients from 0, so index 2 is c3. The tool's list has no indices and
	// starts at c1.
	const uint32_t indices[4] = {0, 1, 2, 3};
	double ch = 0;
	double cv = 0;
	int cx = 0;
	int cy = 0;
	{
		own_library lib(64, 40);
		ASSERT_EQ(lens_correction_set_auto_coefficients(4, indices, automatic), 0);
		// Reset before each of the two calls: the tool ran as two processes, and each began
		// without a corner factor.
		reset_scale_cache();
		lens_correction_calculate_lens_corrected_fov(90, 60, &ch, &cv);
		reset_scale_cache();
		lens_correction_calculate_lens_corrected_point_i(3, 4, &cx, &cy);
	}
	// Guards the comparison below: if the coefficients had no effect, both sides could simply give
	// back the 90 degrees put in and still agree.
	EXPECT_NE(ch, 90.0);
	EXPECT_EQ(numbers_of(fov.out), (std::vector<double>{ch, cv}));
	EXPECT_EQ(point.out, std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
}

TEST(ToolCalculations, ReadOnlyAutomaticCoefficientIsNamed)
{
	// c1 stays read-only here, unlike in the test above. The value that cannot be set is reported
	// on standard error, yet the command goes on and ends with status 0.
	tool_root root(config_set(tool_config(), "Control", "Mode", "2"));
	const tool_result r = root.run("point", {"3", "4", "--automatic", "1.5,0,-0.125"});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.err.find("lens-correction-tool: --automatic: c1 = 1.5 is read-only; it stays "
			     "1\n"),
		  std::string::npos)
		<< r.err;
}

/*
 * A file with values the library would refuse from a caller, as a camera
 * may hold them: c1 read-only and away from its default, c3 outside its
 * limits, c4's default outside its limits (mode 2 corrects with it), and c2
 * at a limit that fixed point cannot hold exactly, which is no refusal.
 * The tool computes with exactly what the library holds, and says which
 * values of the correction shown the library would refuse.
 */
TEST(ToolCalculations, ComputesWithWhatTheLibraryHoldsAndNamesRefusedValues)
{
	// 1.0625 is 1 + 1/16 and exact in binary, while -0.05 is not. c2 and its Min are given the
	// same text, so a note about c2 would come from rounding alone, and none is expected.
	std::string config = config_set(tool_config(), "Coefficients", "c1", "1.0625");
	config = config_set(config, "Coefficients", "c2", "-0.05");
	config = config_set(config, "CoefficientControlData.c2", "Min", "-0.05");
	config = config_set(config, "Coefficients", "c3", "-0.5");
	config = config_set(config, "CoefficientControlData.c3", "Min", "-0.3");
	config = config_set(config, "CoefficientControlData.c3", "Max", "0.3");
	config = config_set(config, "CoefficientControlData.c4", "DefaultValue", "0.5");
	config = config_set(config, "CoefficientControlData.c4", "Max", "0.25");
	// In the order of the coefficients. c4 is not named, since only its default is out of range
	// and the manual correction does not use that.
	const std::string manual_notes =
		"lens-correction-tool: c1 is read-only and saved as 1.0625, not its default 1: the "
		"manual correction uses 1.0625\n"
		"lens-correction-tool: c3 = -0.5 is outside its limits -0.3 to 0.3: the manual "
		"correction uses it, but the library refuses it from a caller\n";
	const std::string automatic_notes =
		"lens-correction-tool: c4's default 0.5 is outside its limits -1 to 0.25: the "
		"automatic correction uses it, but the library refuses it from a caller\n";
	const struct {
		const char *mode;
		// Refers to the strings above, which must stay alive as long as the table does.
		const std::string &notes;
	} cases[] = {{"0", manual_notes}, {"1", manual_notes}, {"2", automatic_notes}};
	const std::vector<std::string> size = {"--width", "64", "--height", "40"};
	struct point {
		int x, y;
	};
	constexpr point points[] = {{0, 0}, {3, 4}, {63, 39}, {50, 10}};

	for (const auto &c : cases) {
		SCOPED_TRACE("mode " + std::string(c.mode));
		tool_root root(config_set(config, "Control", "Mode", c.mode));
		const std::string table_file = root.path() + "/table.bin";
		const tool_result table = root.run("table", with(size, {"-o", table_file}));
		ASSERT_EQ(table.status, 0) << table.err;
		// The notes must open the error output; whatever the tool adds after them is left open.
		EXPECT_EQ(table.err.rfind(c.notes, 0), 0u) << table.err;
		g_autofree char *bytes = nullptr;
		gsize length = 0;
		ASSERT_TRUE(g_file_get_contents(table_file.c_str(), &bytes, &length, nullptr));

		std::vector<tool_result> printed;
		for (const point &p : points) {
			printed.push_back(root.run(
				"point", with(size, {std::to_string(p.x), std::to_string(p.y)})));
			ASSERT_EQ(printed.back().status, 0) << printed.back().err;
			EXPECT_EQ(printed.back().err.rfind(c.notes, 0), 0u) << printed.back().err;
		}

		/* Each as a fresh process computes it, from its own corner factor. */
		std::vector<uint8_t> expected(size_t{table_points(64)} * table_points(40) *
					      table_entry_size);
		{
			// Both runs need the reset: the tool made its table in a process of its own. The block
			// then ends so that the library is freed before the loop below loads it again.
			reset_scale_cache();
			own_library lib(64, 40);
			// The call needs somewhere to put these four values, but only the table's bytes are
			// compared.
			int32_t edges[4];
			ASSERT_EQ(lens_correction_calculate_transformation_table(
					  expected.data(), &edges[0], &edges[1], &edges[2],
					  &edges[3]),
				  0);
		}
		// The table is binary and may hold zero bytes, so both strings are built from a length or
		// a range and not as C strings.
		EXPECT_EQ(std::string(bytes, length),
			  std::string(expected.begin(), expected.end()));
		for (size_t i = 0; i < std::size(points); i++) {
			int cx = 0;
			int cy = 0;
			reset_scale_cache();
			// A new library for each point, as each printed point came from a tool process of its
			// own.
			own_library lib(64, 40);
			lens_correction_calculate_lens_corrected_point_i(points[i].x, points[i].y,
									 &cx, &cy);
			EXPECT_EQ(printed[i].out,
				  std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
		}
	}
}

} /* namespace */
