/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* set then get, and what set leaves in the configuration file. */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "saved_config.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/* The saved configuration, read back with GLib's key-file reader. */
struct saved_config {
	// The object owns kf, which is loaded here and freed once in the destructor, so it must not be
	// copied. It is a snapshot: construct it only after the set command under test has finished,
	// or it holds the older values.
	explicit saved_config(const tool_root &root) { kf = load_saved_config(root); }
	~saved_config() { g_key_file_free(kf); }
	double number(const char *group, const char *key) const
	{
		// With a null error pointer, GLib returns 0 for a missing key or an unreadable number. An
		// expected value of 0 would therefore also match a key that was never written, which is
		// why the saved values in set_cases are nonzero.
		return g_key_file_get_double(kf, group, key, nullptr);
	}
	GKeyFile *kf;
};

struct set_case {
	// Arguments after the word set. The first one is the setting's name and is read with front()
	// for the trace, so the list must not be empty.
	std::vector<std::string> set;
	const char *printed;   /* what set prints */
	// The test appends a newline before searching, so this text must run to the end of the printed
	// line.
	const char *get_line;  /* a line of get afterwards */
	const char *json_part; /* a part of get --json afterwards */
	const char *group;     /* saved as */
	const char *key;
	// Compared without a tolerance, so it must be the exact value left after rounding, not the one
	// typed on the command line.
	double saved;
};

// Values are rounded to 16 fraction bits: -0.1 * 65536 = -6553.6 becomes -6554, and -6554 / 65536
// = -0.100006103515625. A case checks one saved key, so the optical axis appears twice, once for x
// and once for r. The defaults case is a real change because c4 starts at 0 in the test
// configuration while its default is 0.125.
const set_case set_cases[] = {
	{{"coefficients", "c3=-0.1"},
	 "c1: 1\nc2: 0\nc3: -0.100006103515625\nc4: 0\n",
	 "  c3: -0.100006103515625, automatic -0.25; default -0.25, min -1, max 1, "
	 "resolution 0.001",
	 "\"key\":\"c3\",\"value\":-0.100006103515625",
	 "Coefficients",
	 "c3",
	 -0.100006103515625},
	{{"coefficients", "c2=0.5", "c4=-0.125"},
	 "c1: 1\nc2: 0.5\nc3: -0.25\nc4: -0.125\n",
	 "  c4: -0.125, automatic 0.125; default 0.125, min -1, max 1, resolution 0.001",
	 "\"index\":1,\"number\":2,\"key\":\"c2\",\"value\":0.5",
	 "Coefficients",
	 "c4",
	 -0.125},
	/* A coefficient named twice takes the later value, as over D-Bus. */
	{{"coefficients", "c3=-0.5", "c3=-0.125"},
	 "c1: 1\nc2: 0\nc3: -0.125\nc4: 0\n",
	 "  c3: -0.125, automatic -0.25; default -0.25, min -1, max 1, resolution 0.001",
	 "\"key\":\"c3\",\"value\":-0.125",
	 "Coefficients",
	 "c3",
	 -0.125},
	/* A read-only coefficient takes its own value, so that what get
	 * printed can be given back. */
	{{"coefficients", "c1=1", "c2=0.25"},
	 "c1: 1\nc2: 0.25\nc3: -0.25\nc4: 0\n",
	 "  c2: 0.25, automatic 0; default 0, min -1, max 1, resolution 0.001",
	 "\"key\":\"c2\",\"value\":0.25",
	 "Coefficients",
	 "c2",
	 0.25},
	{{"mode", "2"}, "mode: 2\n", "mode: 2", "{\"mode\":2,", "Control", "Mode", 2},
	{{"optical-axis", "40", "25", "700"},
	 "optical axis: x 40, y 25\n",
	 "optical axis: x 40, y 25",
	 "\"optical_axis\":{\"x\":40,\"y\":25,",
	 "OpticalAxis",
	 "x",
	 40},
	{{"optical-axis", "40", "25", "700"},
	 "optical axis: x 40, y 25\n",
	 "optical axis: x 40, y 25",
	 "\"optical_axis\":{\"x\":40,\"y\":25,",
	 "OpticalAxis",
	 "r",
	 700},
	{{"defaults"},
	 "c1: 1\nc2: 0\nc3: -0.25\nc4: 0.125\n",
	 /* automatic values start at the defaults, as on the camera */
	 "  c4: 0.125, automatic 0.125; default 0.125, min -1, max 1, resolution 0.001",
	 "\"key\":\"c4\",\"value\":0.125,\"automatic\":0.125,",
	 "Coefficients",
	 "c4",
	 0.125},
};

// Each case goes through separate runs of the tool, so a value reaches get only if set stored it
// outside its own process. The same value is then checked in the text output, the JSON output and
// the saved file.
TEST(ToolSettings, SetThenGetRoundTrip)
{
	for (const set_case &c : set_cases) {
		// The key is part of the trace because the two optical-axis cases have the same arguments.
		SCOPED_TRACE(c.set.front() + " " + c.key);
		// A new root for each case keeps settings of an earlier case from leaking into the next.
		tool_root root;
		const tool_result set = root.run("set", c.set);
		// A failed ASSERT returns from the whole test, so the cases after it do not run.
		ASSERT_EQ(set.status, 0) << set.err;
		EXPECT_EQ(set.out, c.printed);

		const tool_result get = root.run("get");
		ASSERT_EQ(get.status, 0) << get.err;
		EXPECT_TRUE(contains(get.out, std::string(c.get_line) + "\n")) << get.out;
		const tool_result json = root.run("get", {"--json"});
		ASSERT_EQ(json.status, 0) << json.err;
		EXPECT_TRUE(contains(json.out, c.json_part)) << json.out;

		saved_config saved(root);
		EXPECT_EQ(saved.number(c.group, c.key), c.saved);
	}
}

TEST(ToolSettings, GetPrintsEverySetting)
{
	tool_root root;
	// The size affects the normalisation line: the smaller side of 64x40 is 40, and half of it is
	// 20. The complete output is compared, so a new, reordered or reworded line in get has to be
	// entered here too.
	const tool_result r = root.run("get", {"--width", "64", "--height", "40"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "mode: 0\n"
			 "coefficients: 4\n"
			 "  c1: 1, automatic 1; read-only, default 1, min 0.5, max 2, "
			 "resolution 0.001\n"
			 "  c2: 0, automatic 0; default 0, min -1, max 1, resolution 0.001\n"
			 "  c3: -0.25, automatic -0.25; default -0.25, min -1, max 1, "
			 "resolution 0.001\n"
			 "  c4: 0, automatic 0.125; default 0.125, min -1, max 1, resolution "
			 "0.001\n"
			 "optical axis: x 32, y 20\n"
			 "optical axis written only from the sensor analysis: 0\n"
			 "optical axis radius: 800\n"
			 "calibration offsets: x 0, y 0, r 0 (CfeValuesAreOffsets 0: not used)\n"
			 "fraction bits: MathFracBits 16, HWFracBits 4\n"
			 "normalisation radius for 64x40: 20 (half the smaller side)\n"
			 "alignment: 0.5\n"
			 "alignment supported: no\n"
			 "devices: 2: 0, 1\n"
			 "disable image stabilisation: 0\n");
}

/* What the library refuses or skips, in a message. */
struct refusal_case {
	std::vector<std::string> set;
	// In this table 1 goes with values refused for this camera or image, and 2 with a mode number
	// outside 0 to 2.
	int status;
	// Given without the program name, which the test puts in front. It may stop early, as the
	// second optical-axis case does before the image size.
	const char *message;
	bool saved;	 /* the library saved the configuration all the same */
	const char *key; /* then: coefficient key and the value it holds */
	double value;
};

// c1=1.5 lies within c1's limits of 0.5 to 2, so only its read-only state can refuse it. The axis
// cases take x at 64 and at 0, the first values beyond each end of the allowed 1 to 63.
const refusal_case refusals[] = {
	{{"coefficients", "c1=1.5"},
	 1,
	 "nothing changed: c1 is read-only: it stays 1",
	 false,
	 "",
	 0},
	/* All or nothing: c3 stays as it was although its value is fine. */
	{{"coefficients", "c2=3", "c3=0.5"},
	 1,
	 "nothing changed: c2 = 3 is outside its limits -1 to 1",
	 false,
	 "",
	 0},
	{{"coefficients", "c1=1.5", "c2=3", "c9=0"},
	 1,
	 "nothing changed: c1 is read-only: it stays 1; c2 = 3 is outside its limits -1 to 1; "
	 "there is no coefficient c9: the camera has c1 to c4",
	 false,
	 "",
	 0},
	/* A value named twice is checked, although the later one wins. */
	{{"coefficients", "c2=3", "c2=0.5"},
	 1,
	 "nothing changed: c2 = 3 is outside its limits -1 to 1",
	 false,
	 "",
	 0},
	{{"coefficients", "c5=0.5"},
	 1,
	 "nothing changed: there is no coefficient c5: the camera has c1 to c4",
	 false,
	 "",
	 0},
	{{"optical-axis", "64", "20", "700", "--width", "64", "--height", "40"},
	 1,
	 "optical axis (64, 20) is outside the image 64x40: x from 1 to 63, y from 1 to 39",
	 false,
	 "",
	 0},
	{{"optical-axis", "0", "20", "700"},
	 1,
	 "optical axis (0, 20) is outside the image",
	 false,
	 "",
	 0},
	{{"alignment", "0.25"}, 1, "this camera does not support alignment", false, "", 0},
	{{"mode", "3"}, 2, "mode 3: the modes are 0, 1 and 2", false, "", 0},
};

TEST(ToolSettings, RefusalsAreClearMessages)
{
	for (const refusal_case &c : refusals) {
		SCOPED_TRACE(c.message);
		tool_root root;
		// Must be read before set runs: the refused command has to leave the file identical to
		// this text, not merely equal in its values.
		const std::string before = root.read(temp_root::config_file);
		const tool_result r = root.run("set", c.set);
		EXPECT_EQ(r.status, c.status);
		EXPECT_TRUE(contains(r.err, std::string("lens-correction-tool: ") + c.message))
			<< r.err;
		if (c.saved) {
			saved_config saved(root);
			EXPECT_EQ(saved.number("Coefficients", c.key), c.value);
		} else {
			EXPECT_EQ(root.read(temp_root::config_file), before);
		}
	}
}

TEST(ToolSettings, ReadOnlyAxisIsReported)
{
	// The axis is made read-only in the configuration before the tool starts. The message must
	// name the position that is kept, (32, 20), and not the requested (40, 25).
	tool_root root(config_set(tool_config(), "OpticalAxis", "ReadOnly", "true"));
	const tool_result r = root.run("set", {"optical-axis", "40", "25", "700"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.err, "the optical axis is read-only: it stays at (32, 20)"))
		<< r.err;
}

TEST(ToolSettings, CalibrationOffsetsAreShown)
{
	// Each config_set call works on the text returned by the one before, so all three keys end up
	// in the same configuration. The offsets differ in size and sign, so swapping them would show:
	// 960 + 2 = 962 and 540 - 3 = 537.
	std::string config = config_set(tool_config(), "OpticalAxis", "CfeValuesAreOffsets", "1");
	config = config_set(config, "OpticalAxis", "x_offset", "2");
	config = config_set(config, "OpticalAxis", "y_offset", "-3");
	tool_root root(config);
	const tool_result r = root.run("set", {"optical-axis", "960", "540", "800"});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "optical axis: x 962, y 537 (the calibration offsets were added)\n");
}

} /* namespace */
