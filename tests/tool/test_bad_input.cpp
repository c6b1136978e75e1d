/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Bad command lines and inputs: one line naming the fault, a status, no output file. */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

// Runs the tool with command lines and inputs it has to turn down, and checks the exit status, the
// error text and that no output is written. A table of argument lists drives the first test; later
// tests take the configuration away or break it, aim failing runs at an output file that already
// exists, and ask for help. In these cases status 2 goes with a command line that is refused, and
// status 1 with a missing root or an unusable configuration.
struct bad_case {
	std::vector<std::string> args; /* after "--root ROOT" is put in front of the command */
	int status;
	// The text right after the "lens-correction-tool: " prefix. It is matched as a substring, so a
	// row may stop before the end of the line, as the one for --width 100000 does.
	const char *message;
};

// Width 8192 passes the 1 to 32767 check and fails only at the later one: 18 bits less 4 fraction
// bits and a sign leave 13, so whole positions end at 2^13 - 1 = 8191.
const bad_case bad_cases[] = {
	{{"table", "--bogus"}, 2, "unknown option --bogus"},
	{{"table", "--format"}, 2, "--format needs a value"},
	{{"table", "--format", "xml"}, 2, "--format: 'xml' is not bin, hex, csv or json"},
	{{"table", "--width", "0"}, 2, "--width: '0' is not a whole number from 1 to 32767"},
	{{"table", "--height", "12x"}, 2, "--height: '12x' is not a whole number from 1 to 32767"},
	{{"table", "--width", "8192"},
	 2,
	 "image size 8192x1080 is too large for the table: its grid reaches 8192, beyond 8191, the "
	 "largest source position that HWFracBits 4 leaves in 18 bits"},
	{{"table", "--width", "100000"}, 2, "--width: '100000' is not a whole number"},
	/* White space, a prefix and an overflow are not a number either. */
	{{"table", "--width", " 100"}, 2, "--width: ' 100' is not a whole number from 1 to 32767"},
	{{"table", "--width", "100 "}, 2, "--width: '100 ' is not a whole number from 1 to 32767"},
	{{"table", "--width", "0x100"},
	 2,
	 "--width: '0x100' is not a whole number from 1 to 32767"},
	{{"table", "--width", "99999999999999999999"},
	 2,
	 "--width: '99999999999999999999' is not a whole number from 1 to 32767"},
	{{"table", "extra"}, 2, "table: unexpected argument 'extra'"},
	{{"point", "1"}, 2, "point takes 2 numbers, 1 given"},
	{{"point", "1", "y"}, 2, "Y: 'y' is not a whole number"},
	{{"point", "40000", "1"}, 2, "point (40000, 1) is outside -16383..16383"},
	{{"fov", "90"}, 2, "fov takes 2 numbers, 1 given"},
	{{"fov", "180", "60"}, 2, "fov: a field of view lies between 0 and 180 degrees"},
	{{"fov", "nan", "60"}, 2, "H: 'nan' is not a finite number"},
	{{"crop-factor", "1", "0", "0"}, 2, "crop-factor takes 4 numbers, 3 given"},
	{{"set"}, 2, "set: name a setting"},
	{{"set", "colour", "red"}, 2, "set: unknown setting 'colour'"},
	{{"set", "coefficients", "2:0.1"}, 2, "set coefficients: '2:0.1' is not cN=VALUE"},
	/* The tool once counted from 0: a bare number is not read either way. */
	{{"set", "coefficients", "2=-0.1"},
	 2,
	 "set coefficients: '2=-0.1': name the coefficient, c1 to cN, numbered from 1 as in the "
	 "configuration and the service (index 2 of earlier versions is c3)"},
	{{"set", "coefficients", "c0=1"},
	 2,
	 "set coefficients: there is no coefficient c0: the first is c1"},
	{{"set", "coefficients", "C3=1"},
	 2,
	 "set coefficients: 'C3' is not a coefficient: c1, c2, ..."},
	{{"set", "coefficients", "c3=x"}, 2, "c3: 'x' is not a number"},
	{{"set", "alignment", "1.5"}, 2, "alignment 1.5 is outside 0 to 1"},
	{{"set", "alignment", "-0.2"}, 2, "alignment -0.2 is outside 0 to 1"},
	{{"table", "--height", "32768"},
	 2,
	 "--height: '32768' is not a whole number from 1 to 32767"},
	{{"set", "optical-axis", "1", "2"}, 2, "set optical-axis takes X Y R"},
	{{"set", "mode", "-1"}, 2, "mode: '-1' is not a whole number"},
	{{"check", "a", "b"}, 2, "check takes at most one FILE"},
	{{"preview"}, 2, "preview: -o OUT.png is needed"},
	{{"frobnicate"}, 2, "unknown command 'frobnicate'"},
};

TEST(ToolBadInput, OneLineAndAStatus)
{
	for (const bad_case &c : bad_cases) {
		SCOPED_TRACE(c.message);
		// A fresh root for each row keeps a "set" that did write something from changing what the
		// next row sees.
		tool_root root;
		std::vector<std::string> args = c.args;
		// The command stays first: {"table", "--bogus"} becomes {"table", "--root", ROOT,
		// "--bogus"}. A row must therefore hold at least the command, or begin() + 1 is no valid
		// position.
		args.insert(args.begin() + 1, {"--root", root.path()});
		const tool_result r = run_tool(args);
		EXPECT_EQ(r.status, c.status);
		EXPECT_TRUE(contains(r.err, std::string("lens-correction-tool: ") + c.message))
			<< r.err;
		// Standard output is where a caller looks for a result, so a refused command must leave it
		// empty.
		EXPECT_TRUE(r.out.empty()) << r.out;
	}
}

TEST(ToolBadInput, RootWithoutConfiguration)
{
	tool_root root;
	// The directory itself stays, so this fails for want of the file; the missing directory is
	// tried separately below.
	root.remove(temp_root::config_file);
	for (const char *command : {"table", "get", "check"}) {
		SCOPED_TRACE(command);
		const tool_result r = root.run(command);
		EXPECT_EQ(r.status, 1);
		// Exactly one line: a stray library or GLib warning beside the tool's own message fails
		// the test too.
		EXPECT_EQ(lines_of_text(r.err).size(), 1u) << r.err;
		EXPECT_TRUE(contains(r.err, "lens-correction-tool: ")) << r.err;
	}
	const tool_result none = run_tool({"get", "--root", root.path() + "/missing"});
	EXPECT_EQ(none.status, 1);
	EXPECT_TRUE(contains(none.err, "--root " + root.path() + "/missing: not a directory"));
}

TEST(ToolBadInput, RefusedConfigurationNamesCheck)
{
	tool_root root(config_remove_group(tool_config(), "Control"));
	const tool_result r = root.run("table");
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(contains(r.err, "the library refuses the configuration")) << r.err;
	// The library's own reason has to reach the user together with the tool's message above.
	EXPECT_TRUE(contains(r.err, "No Control group found in configuration file")) << r.err;
}

/* Files of a directory, for leftovers of a failed write. */
std::vector<std::string> files_in(const std::string &dir)
{
	std::vector<std::string> names;
	g_autoptr(GDir) d = g_dir_open(dir.c_str(), 0, nullptr);
	// When the directory cannot be opened, d is null and the list stays empty. Each name belongs
	// to the GDir and is copied into the vector before the next read. "." and ".." are not
	// returned, and the order is not defined.
	while (const char *name = d ? g_dir_read_name(d) : nullptr)
		names.push_back(name);
	return names;
}

TEST(ToolBadInput, FailuresLeaveTheOutputFileAlone)
{
	struct failing {
		const char *name;
		std::vector<std::string> args;
	};
	tool_root root;
	g_mkdir_with_parents((root.path() + "/out").c_str(), 0755);
	root.write("/out/junk.png", "not an image");
	// The header promises 10 x 10 pixels of 3 bytes, 300 in all, but only the 5 bytes of "short"
	// follow.
	root.write("/out/text.txt", "P6\n10 10\n255\nshort");
	const std::string out = root.path() + "/out/result";
	const failing cases[] = {
		{"not an image", {"preview", "--input", root.path() + "/out/junk.png", "-o", out}},
		{"truncated PPM", {"preview", "--input", root.path() + "/out/text.txt", "-o", out}},
		{"no input", {"preview", "--input", root.path() + "/none.png", "-o", out}},
		{"table too large", {"table", "--width", "9000", "-o", out}},
		{"preview too large", {"preview", "--width", "9000", "-o", out}},
	};
	for (const failing &c : cases) {
		SCOPED_TRACE(c.name);
		// Written anew for each case, so a case that damages the file cannot make the following
		// ones fail or pass by accident.
		root.write("/out/result", "before");
		std::vector<std::string> args = c.args;
		args.insert(args.begin() + 1, {"--root", root.path()});
		const tool_result r = run_tool(args);
		EXPECT_NE(r.status, 0);
		EXPECT_EQ(lines_of_text(r.err).size(), 1u) << r.err;
		EXPECT_EQ(root.read("/out/result"), "before");
		// The three are junk.png, text.txt and result. A temporary file left behind by the failed
		// write would be a fourth.
		EXPECT_EQ(files_in(root.path() + "/out").size(), 3u);
	}
}

TEST(ToolBadInput, EverySubcommandHasHelp)
{
	for (const char *command :
	     {"table", "point", "fov", "crop-factor", "get", "set", "check", "preview"}) {
		SCOPED_TRACE(command);
		const tool_result r = run_tool({command, "--help"});
		EXPECT_EQ(r.status, 0);
		// rfind with position 0 tests the start of the text only, so the usage line must come
		// first and name this command.
		EXPECT_EQ(r.out.rfind(std::string("Usage: lens-correction-tool ") + command, 0), 0u)
			<< r.out;
	}
	const tool_result r = run_tool({"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(contains(r.out, "preview")) << r.out;
	// No arguments at all is a wrong command line, unlike an explicit --help.
	EXPECT_EQ(run_tool({}).status, 2);
}

} /* namespace */
