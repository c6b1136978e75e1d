/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Mode 2 as the camera starts it: automatic coefficients at their defaults. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "config_text.h"
#include "text_match.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

const std::vector<std::string> small_size = {"--width", "64", "--height", "40"};

std::string mode_two()
{
	return config_set(tool_config(), "Control", "Mode", "2");
}

/* The defaults of the test configuration: c1 1 (read-only), c2 0, c3 -0.25, c4 0.125. */
constexpr char defaults[] = "1,0,-0.25,0.125";

/*
 * A fresh run corrects as the camera does after start, with each default:
 * the same results as a camera whose c1 may be set, given the defaults.
 */
TEST(ToolModeTwo, AutomaticCoefficientsStartAtTheirDefaults)
{
	tool_root camera(mode_two());
	tool_root settable(
		config_set(mode_two(), "CoefficientControlData.c1", "ReadOnly", "false"));
	const std::vector<std::string> given = {"--automatic", defaults};

	const struct {
		const char *command;
		std::vector<std::string> args;
	} cases[] = {
		{"fov", with(small_size, {"90", "60"})},
		{"point", with(small_size, {"3", "4"})},
		{"table", with(small_size, {"--format", "csv"})},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.command);
		const tool_result fresh = camera.run(c.command, c.args);
		const tool_result expected = settable.run(c.command, with(c.args, given));
		ASSERT_EQ(fresh.status, 0) << fresh.err;
		ASSERT_EQ(expected.status, 0) << expected.err;
		EXPECT_EQ(fresh.out, expected.out);
	}

	/* A sensible field of view, and a table whose sources are not all the axis. */
	const tool_result fov = camera.run("fov", with(small_size, {"90", "60"}));
	const std::vector<std::string> angles = lines_of_text(fov.out);
	ASSERT_EQ(angles.size(), 2u) << fov.out;
	for (const std::string &a : angles) {
		EXPECT_GT(atof(a.c_str()), 0.0) << a;
		EXPECT_LT(atof(a.c_str()), 180.0) << a;
	}
	const tool_result table = camera.run("table", with(small_size, {"--format", "csv"}));
	std::set<std::string> sources;
	for (const std::string &line : lines_of_text(table.out))
		sources.insert(line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1)));
	EXPECT_GT(sources.size(), 2u) << table.out;
}

/* --automatic gives the other entries; an empty one keeps the default, a
 * read-only one that differs is named with the value it keeps. */
TEST(ToolModeTwo, AutomaticGivesTheOtherEntries)
{
	tool_root camera(mode_two());
	const tool_result keep =
		camera.run("point", with(small_size, {"3", "4", "--automatic", ",0,-0.25,0.125"}));
	const tool_result all =
		camera.run("point", with(small_size, {"3", "4", "--automatic", defaults}));
	ASSERT_EQ(keep.status, 0) << keep.err;
	EXPECT_EQ(keep.out, all.out);
	EXPECT_FALSE(contains(all.err, "--automatic")) << all.err;

	const tool_result other =
		camera.run("point", with(small_size, {"3", "4", "--automatic", "1.5,,0.5"}));
	EXPECT_EQ(other.status, 0) << other.err;
	EXPECT_TRUE(
		contains(other.err,
			 "lens-correction-tool: --automatic: c1 = 1.5 is read-only; it stays 1\n"))
		<< other.err;
	EXPECT_FALSE(contains(other.err, "c3")) << other.err;
}

/* The output says which correction it shows: mode 0 is off on the camera. */
TEST(ToolModeTwo, OutputNamesTheCorrectionShown)
{
	const struct {
		const char *mode;
		const char *line;
		const char *json;
	} cases[] = {
		{"0", "mode 0 (off on the camera): the manual correction is shown\n",
		 "\"mode\":0,\"correction\":\"manual\""},
		{"1", "mode 1: the manual correction\n", "\"mode\":1,\"correction\":\"manual\""},
		{"2", "mode 2: the automatic correction\n",
		 "\"mode\":2,\"correction\":\"automatic\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mode);
		tool_root root(config_set(tool_config(), "Control", "Mode", c.mode));
		for (const char *command : {"point", "fov"}) {
			const std::vector<std::string> args =
				with(small_size, command == std::string("point")
							 ? std::vector<std::string>{"3", "4"}
							 : std::vector<std::string>{"90", "60"});
			/* Mode 1 has no corrected field of view: said, not shown. */
			const bool none =
				command == std::string("fov") && c.mode == std::string("1");
			const tool_result r = root.run(command, args);
			EXPECT_EQ(r.status, none ? 1 : 0) << r.err;
			if (!none) {
				EXPECT_TRUE(contains(r.err, c.line)) << r.err;
			}
			const tool_result j = root.run(command, with(args, {"--json"}));
			EXPECT_TRUE(contains(j.out, c.json)) << j.out;
		}
		const tool_result t = root.run("table", with(small_size, {"--format", "hex"}));
		EXPECT_EQ(t.err.rfind(c.line, 0), 0u) << t.err;
	}
}

} /* namespace */
