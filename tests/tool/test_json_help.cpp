/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* --json wherever values are printed, --version, and --help in every place. */
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/* The text as GLib's JSON-free check: one object, balanced, on one line. */
bool one_json_object(const std::string &text)
{
	// The size test comes first so that size() - 2 is a valid index; the shortest text that passes
	// is "{}\n", of size 3. A newline anywhere but at the end makes find() return an earlier
	// position, so output spread over several lines fails.
	return text.size() > 2 && text.front() == '{' && text.back() == '\n' &&
	       text[text.size() - 2] == '}' && text.find('\n') == text.size() - 1;
}

TEST(ToolJson, SetPrintsTheSettingAsJson)
{
	const struct {
		// The arguments after the set command; the first is the setting's name and also labels the
		// case in a failure. Giving c3 alone still prints all four coefficients, and the third
		// number of optical-axis, 700, does not appear in the JSON.
		std::vector<std::string> set;
		const char *json;
	} cases[] = {
		{{"mode", "2"}, "{\"mode\":2}\n"},
		{{"coefficients", "c3=-0.5"},
		 "{\"coefficients\":[{\"number\":1,\"key\":\"c1\",\"value\":1},{\"number\":2,"
		 "\"key\":\"c2\",\"value\":0},{\"number\":3,\"key\":\"c3\",\"value\":-0.5},"
		 "{\"number\":4,\"key\":\"c4\",\"value\":0}]}\n"},
		{{"optical-axis", "40", "25", "700"},
		 "{\"optical_axis\":{\"x\":40,\"y\":25,\"offsets_added\":false}}\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.set.front());
		// A root per case, so that no case sees what an earlier one has set.
		tool_root root;
		std::vector<std::string> args = c.set;
		args.push_back("--json");
		const tool_result r = root.run("set", args);
		EXPECT_EQ(r.status, 0) << r.err;
		// The whole output is compared, so a change in key order, spacing or number format fails
		// here too.
		EXPECT_EQ(r.out, c.json);
	}
}

TEST(ToolJson, TableSummaryAndEntriesAsJson)
{
	tool_root root;
	const std::string out = root.path() + "/table.bin";
	// With -o the table goes to the file and --json puts a summary on the standard output. The 3 x
	// 3 grid points make 9 entries, which at 8 bytes each are the 72 bytes.
	const tool_result summary =
		root.run("table", {"--width", "64", "--height", "40", "--json", "-o", out});
	EXPECT_EQ(summary.status, 0) << summary.err;
	EXPECT_EQ(summary.out, "{\"mode\":0,\"correction\":\"manual\",\"columns\":3,\"rows\":3,"
			       "\"entries\":9,\"bytes\":72,\"edges\":null}\n");

	// Without -o, --format json prints the entries themselves rather than the summary.
	const tool_result entries =
		root.run("table", {"--width", "64", "--height", "40", "--format", "json"});
	EXPECT_EQ(entries.status, 0) << entries.err;
	EXPECT_TRUE(one_json_object(entries.out)) << entries.out;
	/* The first grid point of the golden table of test_table.cpp. */
	EXPECT_TRUE(contains(entries.out, "\"entries\":[{\"row\":0,\"column\":0,\"x\":0,\"y\":0,"
					  "\"source_x\":28,\"source_y\":17},"))
		<< entries.out;
	EXPECT_TRUE(contains(entries.out, "\"hw_frac_bits\":4")) << entries.out;
}

/* get shows what the library holds beyond its getters. */
TEST(ToolJson, GetShowsFractionBitsRadiusOffsetsAndNormalisation)
{
	// The second edit starts from the result of the first, so both hold in the root made from it.
	// CfeValuesAreOffsets 1 is what the "added to the axis" and "used":true below depend on.
	std::string config = config_set(tool_config(), "OpticalAxis", "CfeValuesAreOffsets", "1");
	config = config_set(config, "SensorAnalysisReadStatus", "SensorAnalysisRead", "0");
	tool_root root(config);
	// Written as raw 32-bit integers in the machine's byte order: x, y, then r, 12 bytes in all.
	const int32_t offsets[3] = {3, -2, 5};
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(offsets), sizeof(offsets)));
	// The normalisation radius follows the size given here: the smaller side is 480, half of it
	// 240.
	const tool_result text = root.run("get", {"--width", "640", "--height", "480"});
	EXPECT_EQ(text.status, 0) << text.err;
	for (const char *line : {"optical axis radius: 800\n",
				 "calibration offsets: x 3, y -2, r 5 (CfeValuesAreOffsets 1: "
				 "added to the axis)\n",
				 "fraction bits: MathFracBits 16, HWFracBits 4\n",
				 "normalisation radius for 640x480: 240 (half the smaller side)\n"})
		EXPECT_TRUE(contains(text.out, line)) << text.out;
	// No size is given this time, so the image is reported as 1920 x 1080 and the radius is 1080 /
	// 2 = 540.
	const tool_result json = root.run("get", {"--json"});
	EXPECT_TRUE(contains(json.out, "\"r\":800,\"calibration_offsets\":{\"x\":3,\"y\":-2,"
				       "\"r\":5,\"used\":true}"))
		<< json.out;
	EXPECT_TRUE(contains(json.out, "\"fixmath\":{\"math_frac_bits\":16,\"hw_frac_bits\":4}"))
		<< json.out;
	EXPECT_TRUE(contains(json.out,
			     "\"image\":{\"width\":1920,\"height\":1080,\"norm_radius\":540}"))
		<< json.out;
}

TEST(ToolHelp, VersionAndHelpInEveryPlace)
{
	const tool_result version = run_tool({"--version"});
	EXPECT_EQ(version.status, 0);
	// The pattern fixes the form of the version, three numbers joined by dots, and not its value,
	// so a new release does not break the test.
	EXPECT_TRUE(g_regex_match_simple("^lens-correction-tool [0-9]+\\.[0-9]+\\.[0-9]+\n$",
					 version.out.c_str(), G_REGEX_DEFAULT,
					 G_REGEX_MATCH_DEFAULT))
		<< version.out;

	tool_root root;
	const tool_result rooted = run_tool({"--root", root.path(), "--help"});
	EXPECT_EQ(rooted.status, 0) << rooted.err;
	// rfind() with position 0 can match at the start alone, which makes it a prefix test.
	EXPECT_EQ(rooted.out.rfind("Usage: lens-correction-tool COMMAND", 0), 0u) << rooted.out;

	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{"--help", "table"},
	      std::vector<std::string>{"--root", root.path(), "--help", "table"},
	      std::vector<std::string>{"table", "--help"}}) {
		const tool_result r = run_tool(args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.out.rfind("Usage: lens-correction-tool table", 0), 0u) << r.out;
	}
}

/*
 * The options the commands share stand before the command as well as
 * after it, with the same result; the command still judges them.
 */
TEST(ToolHelp, SharedOptionsStandBeforeTheCommand)
{
	tool_root root;
	// The test creates no socket at this path, yet the get pair below must end with status 0.
	const std::string no_bus = "unix:path=" + root.path() + "/no-bus";
	const struct {
		// Each row needs at least two arguments here, since the trace below reads before[1].
		std::vector<std::string> before;
		std::vector<std::string> after;
	} same[] = {
		{{"-v", "--root", root.path(), "fov", "90", "60"},
		 {"fov", "90", "60", "--root", root.path(), "-v"}},
		{{"--verbose", "--root=" + root.path(), "point", "3", "4"},
		 {"point", "--verbose", "--root=" + root.path(), "3", "4"}},
		{{"--address", no_bus, "--root", root.path(), "get", "--json"},
		 {"get", "--json", "--root", root.path(), "--address", no_bus}},
		{{"-v", "--help", "table"}, {"table", "--help", "-v"}},
		{{"--address=" + no_bus, "--help", "get"}, {"get", "--help"}},
	};
	for (const auto &c : same) {
		SCOPED_TRACE(c.before.front() + " " + c.before[1]);
		const tool_result before = run_tool(c.before);
		const tool_result after = run_tool(c.after);
		// Comparing the two runs is not enough: both could fail in the same way and still be
		// equal.
		EXPECT_EQ(before.status, 0) << before.err;
		EXPECT_EQ(before.status, after.status);
		EXPECT_EQ(before.out, after.out);
		EXPECT_EQ(before.err, after.err);
	}

	// Accepting an option before the command does not make it valid for that command: monitor
	// still refuses -v. An option given on both sides counts as given twice.
	const struct {
		std::vector<std::string> args;
		const char *message;
	} refused[] = {
		{{"-v", "monitor"}, "lens-correction-tool: unknown option -v\n"},
		{{"--root"}, "lens-correction-tool: --root needs a value\n"},
		{{"--json", "get"},
		 "lens-correction-tool: --json goes after the command; before it only --root DIR, "
		 "--address ADDR and -v\n"},
		{{"-v", "get", "-v"}, "lens-correction-tool: -v given twice\n"},
	};
	for (const auto &c : refused) {
		SCOPED_TRACE(c.message);
		const tool_result r = run_tool(c.args);
		// Status 2 marks a wrong command line; the message must be all of the error output, and
		// nothing may reach the standard output.
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, c.message);
		EXPECT_EQ(r.out, "");
	}
}

} /* namespace */
