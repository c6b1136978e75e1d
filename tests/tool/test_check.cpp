/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* check: the problems of a configuration file as the library's reader sees them. */
#include <gtest/gtest.h>

#include <glib.h>
#include <string.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/* The report quotes GLib's own messages, which are in English only in the
 * C locale, whatever the locale of the machine that runs the tests. */
tool_result run_check(const tool_root &root, std::vector<std::string> args = {})
{
	return root.run("check", std::move(args), {{"LC_ALL", "C"}});
}

TEST(ToolCheck, GoodFileHasNoProblems)
{
	tool_root root;
	const tool_result r = run_check(root);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(contains(r.out, root.path_of(temp_root::config_file) +
					    ": 0 problems, the library reads the file\n"))
		<< r.out;
	// A note is not counted as a problem: it appears beside the "0 problems" verdict.
	EXPECT_TRUE(contains(r.out, "note: the camera block type is unknown")) << r.out;
}

// One configuration with a single fault or one group of related ones. Status 0 means the library
// replaces the bad value and reads on, 1 that it refuses the file; the verdict expected in the
// report follows from it.
struct broken_case {
	const char *name;
	std::string config;
	int status;
	const char *line; /* a whole line of the report */
};

// Starts from a new copy of the good configuration, as the next two helpers do, so the fault is
// the only one. For a second fault, pass the result on to config_set or config_remove_key.
std::string without_group(const char *group)
{
	return config_remove_group(tool_config(), group);
}

// Replaces the value as plain text, so it can also be something the reader cannot interpret, such
// as "abc" for a number.
std::string with_key(const char *group, const char *key, const char *value)
{
	return config_set(tool_config(), group, key, value);
}

// Takes out one key and leaves its group, which the reader reports differently from a missing
// group.
std::string without_key(const char *group, const char *key)
{
	return config_remove_key(tool_config(), group, key);
}

// Limits are tried one step outside: 31 for 0..30, 65 devices for 64, 1025 coefficients for 1024.
// The \xe2\x80\x9c and \xe2\x80\x9d are the UTF-8 curly quotes of GLib's messages. A literal is
// split after one when the next character is a hex digit, as in "c2" or "Control", because a \x
// escape takes in every hex digit that follows it.
const broken_case broken[] = {
	{"no Fixmath", without_group("Fixmath"), 1,
	 "[Fixmath]: the group is missing; the library refuses the file (the read stops here)"},
	{"MathFracBits out of range", with_key("Fixmath", "MathFracBits", "31"), 1,
	 "[Fixmath] MathFracBits: MathFracBits 31 is outside 0..30; the library refuses the file "
	 "(the read stops here)"},
	{"c2 not a number", with_key("Coefficients", "c2", "abc"), 1,
	 "[Coefficients] c2: Key file contains key \xe2\x80\x9c"
	 "c2\xe2\x80\x9d in group "
	 "\xe2\x80\x9c"
	 "Coefficients\xe2\x80\x9d which has a value that cannot be interpreted.; the "
	 "library refuses the file (the read stops here)"},
	{"c4 missing", without_key("Coefficients", "c4"), 0,
	 "[Coefficients] c4: the key is missing; the library uses 0"},
	{"Max missing", without_key("CoefficientControlData.c2", "Max"), 0,
	 "[CoefficientControlData.c2] Max: Key file does not have key \xe2\x80\x9cMax\xe2\x80\x9d "
	 "in "
	 "group \xe2\x80\x9c"
	 "CoefficientControlData.c2\xe2\x80\x9d; the library uses 0"},
	{"control data missing", without_group("CoefficientControlData.c3"), 0,
	 "[CoefficientControlData.c3]: the group is missing; the library uses ReadOnly false, "
	 "DefaultValue 0, Max 0, Min 0, Resolution 0"},
	{"Mode missing", without_key("Control", "Mode"), 1,
	 "[Control] Mode: Key file does not have key \xe2\x80\x9cMode\xe2\x80\x9d in group "
	 "\xe2\x80\x9c"
	 "Control\xe2\x80\x9d; the library refuses the file (the read stops here)"},
	{"Mode out of range", with_key("Control", "Mode", "5"), 0,
	 "[Control] Mode: mode 5 is not 0, 1 or 2; the library computes as in mode 0, with the "
	 "manual coefficients"},
	{"CropFactor clamped", with_key("Alignment", "CropFactor", "1.7"), 0,
	 "[Alignment] CropFactor: 1.7 is outside 0..1; the library uses 1"},
	{"no Alignment", without_group("Alignment"), 0,
	 "[Alignment]: the group is missing; the library uses crop factor 0, with alignment "
	 "supported when the camera block supports it"},
	{"ReadOnly of the axis missing", without_key("OpticalAxis", "ReadOnly"), 1,
	 "[OpticalAxis] ReadOnly: Key file does not have key \xe2\x80\x9cReadOnly\xe2\x80\x9d in "
	 "group \xe2\x80\x9cOpticalAxis\xe2\x80\x9d; the library refuses the file (the read stops "
	 "here)"},
	{"no axis anywhere", without_group("OpticalAxis"), 1,
	 "[OpticalAxis]: no OpticalAxis group and no readable calibration file; the library "
	 "refuses the file (the read stops here)"},
	{"devices misnamed", config_set(without_key("Camera", "dev2"), "Camera", "dev3", "1"), 1,
	 "[Camera] dev1..: the device keys are not dev1 to devN; the library refuses the file (the "
	 "read stops here)"},
	{"no devices", with_key("Camera", "NbrDevices", "0"), 1,
	 "[Camera] NbrDevices: NbrDevices is 0: a configuration has 1 to 64 devices; the library "
	 "refuses the file (the read "
	 "stops here)"},
	{"too many coefficients", with_key("Coefficients", "NbrCoeffs", "1025"), 1,
	 "[Coefficients] NbrCoeffs: NbrCoeffs 1025 is above the limit of 1024; the library refuses "
	 "the file (the read stops here)"},
	{"too many devices", with_key("Camera", "NbrDevices", "65"), 1,
	 "[Camera] NbrDevices: NbrDevices 65 is above the limit of 64; the library refuses the "
	 "file (the read stops here)"},
	{"not a key file", "this is not a key file\n", 1, "file: "},
};

TEST(ToolCheck, BrokenFilesListTheirProblem)
{
	for (const broken_case &c : broken) {
		SCOPED_TRACE(c.name);
		tool_root root(c.config);
		const tool_result r = run_check(root);
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		const std::string verdict = c.status == 0 ? "the library reads the file\n"
							  : "the library refuses the file\n";
		EXPECT_TRUE(contains(r.out, verdict)) << r.out;
		// For a file that does not parse at all, only the start of the line is fixed here; the
		// rest of its text is left open.
		if (std::string(c.line) == "file: ") {
			EXPECT_EQ(r.out.rfind("file: ", 0), 0u) << r.out;
		} else {
			// The added newline makes the match run to the end of the line, so text after the
			// expected words fails the test.
			EXPECT_TRUE(contains(r.out, std::string(c.line) + "\n")) << r.out;
		}
		/* The file itself is left alone. */
		EXPECT_EQ(root.read(temp_root::config_file), c.config);
	}
}

/* Where the reader stops, check reads on past the refusal: the problems come
 * in the reader's order, and a file that cannot be read on ends the list. */
struct reading_on_case {
	const char *name;
	std::string config;
	std::vector<std::string> lines; /* the problem lines, in order */
};

// Five faults, each of which refuses the file by itself, placed in the order in which the reader
// comes to them. The library stops at the first, MathFracBits; check has to find the other four by
// reading on.
std::string several_refusals()
{
	std::string c = with_key("Fixmath", "MathFracBits", "31");
	c = config_set(c, "Coefficients", "c2", "abc");
	c = config_remove_key(c, "Control", "Mode");
	c = config_remove_key(c, "OpticalAxis", "ReadOnly");
	return config_set(c, "Camera", "NbrDevices", "0");
}

// The "reading on" heading is expected only where something was found after the first refusal, and
// then as the second line. The third case also lacks Mode, but nothing after the missing
// coefficients is reported.
const reading_on_case reading_on[] = {
	{"several refusals",
	 several_refusals(),
	 {"[Fixmath] MathFracBits: MathFracBits 31 is outside 0..30; the library refuses the file "
	  "(the read stops here)",
	  "reading on, as if each refusal were mended:",
	  "[Coefficients] c2: Key file contains key \xe2\x80\x9c"
	  "c2\xe2\x80\x9d in group \xe2\x80\x9c"
	  "Coefficients\xe2\x80\x9d which has a value that cannot be interpreted.; the library "
	  "refuses the file (the read stops here)",
	  "[Control] Mode: Key file does not have key \xe2\x80\x9cMode\xe2\x80\x9d in group "
	  "\xe2\x80\x9c"
	  "Control\xe2\x80\x9d; the library refuses the file (the read stops here)",
	  "[OpticalAxis] ReadOnly: Key file does not have key \xe2\x80\x9cReadOnly\xe2\x80\x9d in "
	  "group \xe2\x80\x9cOpticalAxis\xe2\x80\x9d; the library refuses the file (the read stops "
	  "here)",
	  "[Camera] NbrDevices: NbrDevices is 0: a configuration has 1 to 64 devices; the library "
	  "refuses the file (the read "
	  "stops here)"}},
	/* The warning of a key that the first read never got to. */
	{"a warning past the refusal",
	 config_remove_key(with_key("Control", "Mode", "x"), "Coefficients", "c4"),
	 {"[Coefficients] c4: the key is missing; the library uses 0",
	  "[Control] Mode: Key file contains key \xe2\x80\x9cMode\xe2\x80\x9d in group "
	  "\xe2\x80\x9c"
	  "Control\xe2\x80\x9d which has a value that cannot be interpreted.; the library refuses "
	  "the file (the read stops here)"}},
	/* No stand-in for a missing coefficient group: what follows is not guessed. */
	{"no coefficients",
	 config_remove_key(without_group("Coefficients"), "Control", "Mode"),
	 {"[Coefficients]: the group is missing; the library refuses the file (the read stops "
	  "here)"}},
	{"a stand-in count adds nothing",
	 with_key("Coefficients", "NbrCoeffs", "four"),
	 {"[Coefficients] NbrCoeffs: Key file contains key \xe2\x80\x9cNbrCoeffs\xe2\x80\x9d in "
	  "group \xe2\x80\x9c"
	  "Coefficients\xe2\x80\x9d which has a value that cannot be interpreted.; the library "
	  "refuses the file (the read stops here)"}},
};

TEST(ToolCheck, ReadsOnPastEachRefusal)
{
	for (const reading_on_case &c : reading_on) {
		SCOPED_TRACE(c.name);
		tool_root root(c.config);
		const tool_result r = run_check(root);
		EXPECT_EQ(r.status, 1) << r.out << r.err;

		std::vector<std::string> lines;
		// Splitting at each newline leaves an empty string after the last one, which the filter
		// below drops. g_auto frees the whole array at the end of each round.
		g_auto(GStrv) split = g_strsplit(r.out.c_str(), "\n", -1);
		for (char **l = split; *l; l++) {
			// Leaves out the notes and the summary, which is known by the word " problem". A
			// problem line containing that word would be dropped too, so the expected texts must
			// not have it.
			if (**l && !g_str_has_prefix(*l, "note: ") && !strstr(*l, " problem"))
				lines.push_back(*l);
		}
		EXPECT_EQ(lines, c.lines) << r.out;
		// The heading is no problem, so the comparison, worth 0 or 1, is subtracted. The first
		// case has 6 lines with the heading second, which gives 5 problems. The size is tested
		// first because the shorter cases have no lines[1].
		const size_t problems = c.lines.size() - (c.lines.size() > 1 &&
							  c.lines[1].rfind("reading on", 0) == 0);
		EXPECT_TRUE(contains(r.out, std::to_string(problems) +
						    (problems == 1 ? " problem" : " problems") +
						    ", the library refuses the file\n"))
			<< r.out;
		EXPECT_EQ(root.read(temp_root::config_file), c.config);
	}
}

TEST(ToolCheck, JsonMarksWhatWasFoundByReadingOn)
{
	tool_root root(several_refusals());
	const tool_result r = run_check(root, {"--json"});
	EXPECT_EQ(r.status, 1) << r.err;
	// The first refusal is what the library itself would meet, so after_refusal is false here;
	// NbrDevices, found only by reading on, has it true.
	EXPECT_TRUE(contains(r.out, "\"key\":\"MathFracBits\",\"problem\":\"MathFracBits 31 is "
				    "outside 0..30\",\"action\":\"refuses the file\",\"refuses\":"
				    "true,\"after_refusal\":false,"))
		<< r.out;
	EXPECT_TRUE(contains(r.out, "\"key\":\"NbrDevices\",\"problem\":\"NbrDevices is 0: a "
				    "configuration has 1 to 64 devices\",\"action\":\"refuses the "
				    "file\",\"refuses\":true,\"after_refusal\":true,"))
		<< r.out;
}

/* Each problem carries the value as the file holds it, from the reader's
 * own account. */
TEST(ToolCheck, JsonGivesTheValueOfEachProblem)
{
	// A number is expected for c2, so "bent" cannot be interpreted, and the report has to show it
	// as the text in the file.
	tool_root root(with_key("Coefficients", "c2", "bent"));
	// Runs without the fixed locale of run_check, since none of GLib's translated text is compared
	// here.
	const tool_result r = root.run("check", {"--json"});
	EXPECT_EQ(r.status, 1) << r.err;
	EXPECT_TRUE(contains(r.out, "\"key\":\"c2\",")) << r.out;
	// The closing brace is part of the match: value has to be the last field of its object.
	EXPECT_TRUE(contains(r.out, "\"value\":\"bent\"}")) << r.out;
}

TEST(ToolCheck, EveryNonFatalProblemIsListed)
{
	// Three faults that the library gets past, so all must be listed and the file still accepted.
	// A missing Camera group means no devices and is no refusal, whereas NbrDevices 0 inside the
	// group is one.
	std::string config = without_key("Coefficients", "c3");
	config = config_remove_key(config, "CoefficientControlData.c1", "Resolution");
	config = config_remove_group(config, "Camera");
	tool_root root(config);
	const tool_result r = run_check(root, {"--json"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(contains(r.out, "\"accepted\":true,")) << r.out;
	EXPECT_TRUE(contains(r.out, "{\"group\":\"Coefficients\",\"key\":\"c3\",\"problem\":\"the "
				    "key is missing\",\"action\":\"uses 0\",\"refuses\":false,"))
		<< r.out;
	EXPECT_TRUE(contains(r.out, "{\"group\":\"CoefficientControlData.c1\",\"key\":"
				    "\"Resolution\","))
		<< r.out;
	// The key is empty because the problem concerns the group as a whole.
	EXPECT_TRUE(contains(r.out, "{\"group\":\"Camera\",\"key\":\"\",\"problem\":\"the group is "
				    "missing\",\"action\":\"uses no devices\""))
		<< r.out;
}

TEST(ToolCheck, CalibrationFileOfTheRootIsUsed)
{
	tool_root root(without_group("OpticalAxis"));
	// The file is three 32-bit integers in the machine's byte order, 12 bytes. With the
	// OpticalAxis group gone they are the only source of the axis; without them the same
	// configuration is refused, as in the case "no axis anywhere".
	const int32_t axis[3] = {960, 540, 800};
	// The length is needed because the bytes contain zeros: 960 is c0 03 00 00 in little-endian
	// order, and a C string would end after two bytes.
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(axis), sizeof(axis)));
	const tool_result r = run_check(root);
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_TRUE(contains(r.out, "0 problems, the library reads the file")) << r.out;
}

TEST(ToolCheck, AnotherFileIsCheckedAgainstTheRoot)
{
	tool_root root;
	// The root's own configuration stays good, so status 1 can only come from the file named on
	// the command line.
	root.write("/other.conf", with_key("Coefficients", "NbrCoeffs", "-1"));
	const tool_result r = run_check(root, {root.path_of("/other.conf")});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.out,
			     "[Coefficients] NbrCoeffs: NbrCoeffs is -1: a configuration has "
			     "1 to 1024 coefficients; the library refuses the file"))
		<< r.out;
	// The verdict has to name the checked file, not the configuration of the root, and use the
	// singular for one problem.
	EXPECT_TRUE(contains(r.out, root.path_of("/other.conf") + ": 1 problem, the library "
								  "refuses the file\n"))
		<< r.out;
}

TEST(ToolCheck, SensorAnalysisTakeOverDoesNotTouchTheFile)
{
	const std::string config = with_key("SensorAnalysisReadStatus", "SensorAnalysisRead", "0");
	tool_root root(config);
	const tool_result r = run_check(root);
	EXPECT_EQ(r.status, 0) << r.out;
	// Compared character for character with what was written: check only reports, so even a
	// setting that the reader acts on must be left as it was in the file.
	EXPECT_EQ(root.read(temp_root::config_file), config);
}

} /* namespace */
