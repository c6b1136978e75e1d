/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* check knows the geometry: values the reader takes without a word but that
 * break the correction, and keys and groups it does not know. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

// Runs the tool on configurations that differ from the test camera in a few keys or groups and
// looks for exact text in what it prints. with_key returns a changed copy of the configuration
// text, a tool_root is made from such a text, and run gives back the exit status, the output and
// the errors. Most of the cases go through check with a 64 x 40 image, since the geometry is
// judged against that size. The later tests cover limits on counts and file size, which get must
// refuse as well, and the wording of errors from point and crop-factor.
std::string with_key(const char *group, const char *key, const char *value)
{
	return config_set(tool_config(), group, key, value);
}

// The loop adds a newline to the expected text and searches for the result, so an entry must run
// to the end of its report line but may begin after a prefix. The table is a namespace-scope
// object: its configurations are built before main runs.
struct geometry_case {
	const char *name;
	std::string config;
	const char *line; /* a whole line of the report */
};

/* The test camera, 64 x 40 pixels. */
const geometry_case geometry_cases[] = {
	{"axis that wraps", with_key("OpticalAxis", "x", "1000000000"),
	 "[OpticalAxis] x: 1000000000 does not fit in 32-bit fixed point with 16 fraction bits (at "
	 "most 32767); the library wraps it silently"},
	{"axis outside the image", with_key("OpticalAxis", "x", "70"),
	 "[OpticalAxis] x, y: the optical axis (70, 20) lies outside the image 64x40 (x from 1 to "
	 "63, y from 1 to 39); the library computes with it: every position is wrong"},
	{"coefficient that saturates", with_key("Coefficients", "c3", "1e300"),
	 "[Coefficients] c3: 1e+300 does not fit in 32-bit fixed point with 16 fraction bits (at "
	 "most 32768 in size); the library holds it as 32767.99998474121"},
	{"value outside its own limits", with_key("Coefficients", "c2", "1.5"),
	 "warning: [Coefficients] c2: 1.5 is outside its own limits -1 to 1 "
	 "([CoefficientControlData.c2]); the library computes with it, but no change can set it "
	 "again"},
	{"HWFracBits the table cannot hold", with_key("Fixmath", "HWFracBits", "20"),
	 "[Fixmath] HWFracBits: 20 is outside 0 to 17, what the table's 18-bit fields can hold; "
	 "the "
	 "library fills the table with positions the hardware cannot read"},
	{"HWFracBits too fine for the image", with_key("Fixmath", "HWFracBits", "13"),
	 "[Fixmath] HWFracBits: 13 leaves source positions up to 15 in the table's 18 bits, the "
	 "grid of 64x40 reaches 64; the library fills the table; the hardware drops the high bits"},
	{"MathFracBits 0", with_key("Fixmath", "MathFracBits", "0"),
	 "[Fixmath] MathFracBits: 0 fraction bits are too few for the coefficients: c3 -0.25 is "
	 "held as 0, so the correction all but disappears; the library computes with the rounded "
	 "values"},
	{"coefficient without a control group",
	 config_remove_group(tool_config(), "CoefficientControlData.c3"),
	 "warning: [Coefficients] c3: -0.25 is outside its own limits 0 to 0 "
	 "([CoefficientControlData.c3]); the library computes with it, but no change can set it "
	 "again"},
	{"misspelt key", config_set(tool_config(), "Control", "Mdoe", "1"),
	 "warning: [Control] Mdoe: the library knows no such key (Mode?); the library ignores it"},
	{"misspelt group", config_set(tool_config(), "Alignmnet", "CropFactor", "0.5"),
	 "warning: [Alignmnet]: the library knows no such group (Alignment?); the library ignores "
	 "it"},
};

TEST(ToolCheckGeometry, EachBreakIsNamed)
{
	for (const geometry_case &c : geometry_cases) {
		SCOPED_TRACE(c.name);
		// A new root for each case keeps one broken configuration from affecting the next.
		tool_root root(c.config);
		// The expected lines depend on this size. With the default image an axis at x 70 would lie
		// inside. For HWFracBits 13, an 18-bit signed field keeps 5 bits for whole pixels, -16 to
		// 15, while the grid reaches 64.
		const tool_result r = root.run("check", {"--width", "64", "--height", "40"});
		EXPECT_TRUE(contains(r.out, std::string(c.line) + "\n")) << r.out << r.err;
	}
	/* The test camera itself is sound for its image. */
	tool_root sound;
	// Without a clean result for the unchanged configuration, the lines above could not be put
	// down to the changed key. The colon and space before the 0 keep "10 problems" from matching.
	const tool_result r = sound.run("check", {"--width", "64", "--height", "40"});
	EXPECT_TRUE(contains(r.out, ": 0 problems, the library reads the file\n")) << r.out;
}

/* A coefficient on a limit that fixed point cannot hold (-0.05 is held as
 * -0.0500030517578125) is within it: a caller can set it again. */
TEST(ToolCheckGeometry, ValueOnALimitFixedPointCannotHoldIsWithin)
{
	// With 16 fraction bits -0.05 is -3276.8 steps, which rounds to -3277, or -3277 / 65536 =
	// -0.0500030517578125. That is below a Min of -0.05 unless the limit is rounded in the same
	// way before the two are compared.
	std::string config = with_key("Coefficients", "c3", "-0.05");
	// Min and Max are the same number, so the range has no width and rounding in either direction
	// would show.
	config = config_set(config, "CoefficientControlData.c3", "Min", "-0.05");
	config = config_set(config, "CoefficientControlData.c3", "Max", "-0.05");
	config = config_set(config, "CoefficientControlData.c3", "DefaultValue", "-0.05");
	tool_root root(config);
	const tool_result r = root.run("check", {"--width", "64", "--height", "40"});
	EXPECT_FALSE(contains(r.out, "outside its own limits")) << r.out;
	// The absence checked above would also hold for empty output; this line proves that the report
	// was written.
	EXPECT_TRUE(contains(r.out, ": 0 problems, the library reads the file\n")) << r.out;
}

/* A calibration file of random bytes, taken over because the file has no
 * axis of its own. */
TEST(ToolCheckGeometry, CalibrationAxisOutsideTheImage)
{
	tool_root root(config_remove_group(tool_config(), "OpticalAxis"));
	// The axis in the expected message comes from these bytes, so change the two together.
	const unsigned char bytes[12] = {0x1d, 0xc1, 0xff, 0xff, 0xf8, 0xe0,
					 0xff, 0xff, 0x10, 0x00, 0x00, 0x00};
	// The length is passed because the data holds zero bytes, at which a string built from the
	// pointer alone would end.
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(bytes), sizeof(bytes)));
	const tool_result r = root.run("check", {"--json"});
	EXPECT_TRUE(contains(r.out, "\"problem\":\"the optical axis from the calibration file "
				    "(-16099, -7944) lies outside the image 1920x1080"))
		<< r.out;
}

/* --width and --height are the image the camera uses: 1920 x 1080 unless said. */
TEST(ToolCheckGeometry, ImageSizeComesFromTheCommandLine)
{
	tool_root root;
	const tool_result camera = root.run("check");
	EXPECT_TRUE(contains(camera.out, "0 problems")) << camera.out;
	// For this size the axis may be at x 1 to 29 and y 1 to 19, so (32, 20) fails on both sides,
	// although the same file passes for the default image.
	const tool_result small = root.run("check", {"--width", "30", "--height", "20"});
	EXPECT_TRUE(contains(small.out, "the optical axis (32, 20) lies outside the image 30x20"))
		<< small.out;
}

/* Limits of the configuration, and one message per problem. */
TEST(ToolSizes, LimitsAreRefusedOnceWithAClearMessage)
{
	// NbrDevices 65 is the first count above its limit. In the last case the run of x alone is as
	// long as the limit, so the configuration before it takes the file over.
	const struct {
		const char *name;
		std::string config;
		const char *message;
	} cases[] = {
		{"NbrCoeffs huge", with_key("Coefficients", "NbrCoeffs", "100000000"),
		 "NbrCoeffs 100000000 is above the limit of 1024"},
		{"NbrCoeffs 0", with_key("Coefficients", "NbrCoeffs", "0"),
		 "NbrCoeffs is 0: a configuration has 1 to 1024 coefficients"},
		{"NbrDevices 0", with_key("Camera", "NbrDevices", "0"),
		 "NbrDevices is 0: a configuration has 1 to 64 devices"},
		{"NbrDevices huge", with_key("Camera", "NbrDevices", "65"),
		 "NbrDevices 65 is above the limit of 64"},
		{"file over 1 MiB", tool_config() + "# " + std::string(1048576, 'x') + "\n",
		 "bytes, over the 1048576 bytes (1 MiB) that the library reads of a configuration "
		 "file"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		tool_root root(c.config);
		for (const char *command : {"get", "check"}) {
			const tool_result r = root.run(command);
			EXPECT_EQ(r.status, 1);
			// Both streams are searched, so the test does not fix which of them a command uses for
			// the message.
			EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
		}
		// get is run once more by itself to count its error lines: one refusal must give one line,
		// with no second message from a later step.
		const tool_result get = root.run("get");
		EXPECT_EQ(lines_of_text(get.err).size(), 1u) << get.err;
	}

	/* Eight missing coefficients are one problem, their groups another. */
	tool_root twelve(with_key("Coefficients", "NbrCoeffs", "12"));
	// The test camera has four coefficients, so a count of 12 leaves c5 to c12 without a key.
	const tool_result r = twelve.run("check");
	EXPECT_TRUE(contains(r.out, "[Coefficients] c5 to c12: the keys are missing; the library "
				    "uses 0\n"))
		<< r.out;
	EXPECT_TRUE(contains(r.out, "[CoefficientControlData.c5 to c12]: the groups are missing"))
		<< r.out;
	// A line for a single key would begin like this; its absence shows that the missing keys were
	// joined into one range.
	EXPECT_FALSE(contains(r.out, "[Coefficients] c6")) << r.out;
}

/* The tool's own messages name the value and what is wrong with it. */
TEST(ToolMessages, SayWhatIsWrong)
{
	// A 32-bit signed number with 30 fraction bits stays below 2, so the largest whole pixel
	// position it can hold is 1.
	tool_root root(with_key("Fixmath", "MathFracBits", "30"));
	const tool_result bits = root.run("point", {"1", "1"});
	EXPECT_TRUE(contains(bits.err, "is too large for MathFracBits 30: at most 1 pixel a side"))
		<< bits.err;

	tool_root plain;
	// Each text fails in its own way: 1e-400 is below the smallest double, 1e400 above the
	// largest, inf parses but is not finite, and 1,5 would pass as 1 if the parser stopped at the
	// comma.
	const struct {
		const char *value;
		const char *message;
	} numbers[] = {
		{"1e-400", "C1: '1e-400' is too close to 0 to be held as a double (underflow)"},
		{"1e400", "C1: '1e400' is too large to be held as a double"},
		{"inf", "C1: 'inf' is not a finite number"},
		{"1,5", "C1: '1,5' is not a number"},
	};
	for (const auto &n : numbers) {
		SCOPED_TRACE(n.value);
		// The other three coefficients are valid, so the error has to name C1.
		const tool_result r = plain.run("crop-factor", {n.value, "0", "0", "0"});
		// A bad argument ends with status 2, while the refused configurations above end with 1.
		EXPECT_EQ(r.status, 2);
		EXPECT_TRUE(contains(r.err, n.message)) << r.err;
	}
}

} /* namespace */
