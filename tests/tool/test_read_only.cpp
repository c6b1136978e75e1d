/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The commands that only read leave the camera's files exactly as they were. */
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "config_text.h"
#include "tool_process.h"

using namespace lc_test;

namespace {

/* Every file below the root with its content, mode and modification time. */
std::string snapshot_of(const std::string &dir)
{
	std::string out;
	g_autoptr(GDir) d = g_dir_open(dir.c_str(), 0, nullptr);
	if (!d)
		return out;
	std::vector<std::string> names;
	while (const char *name = g_dir_read_name(d))
		names.push_back(name);
	std::sort(names.begin(), names.end());
	for (const std::string &name : names) {
		const std::string path = dir + "/" + name;
		struct stat st;
		lstat(path.c_str(), &st);
		out += path + " " + std::to_string(st.st_mode) + " " +
		       std::to_string(st.st_mtim.tv_sec) + "." +
		       std::to_string(st.st_mtim.tv_nsec) + "\n";
		if (S_ISDIR(st.st_mode)) {
			out += snapshot_of(path);
		} else {
			g_autofree char *content = nullptr;
			gsize length = 0;
			g_file_get_contents(path.c_str(), &content, &length, nullptr);
			out += std::string(content ? content : "", length) + "\n";
		}
	}
	return out;
}

struct read_command {
	const char *command;
	std::vector<std::string> args;
};

const read_command read_commands[] = {
	{"get", {}},
	{"get", {"--json"}},
	{"table", {"--width", "64", "--height", "40", "--format", "hex"}},
	{"point", {"--width", "64", "--height", "40", "3", "4"}},
	{"fov", {"--width", "64", "--height", "40", "90", "60"}},
	{"crop-factor", {"--width", "64", "--height", "40", "1", "0", "-0.25", "0"}},
	{"preview", {"--width", "64", "--height", "40", "-o", "OUT"}},
	{"check", {}},
};

/*
 * A configuration that asks for the calibration takeover, beside a
 * calibration file: the library saves the configuration during its start.
 */
TEST(ToolReadOnly, ReadCommandsLeaveTheRootAsItWas)
{
	tool_root root(
		config_set(tool_config(), "SensorAnalysisReadStatus", "SensorAnalysisRead", "0"));
	const int32_t axis[3] = {30, 21, 20};
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(axis), sizeof(axis)));
	chmod(root.path_of(temp_root::config_file).c_str(), 0640);
	g_autofree char *out_dir = g_dir_make_tmp("lc-tool-out-XXXXXX", nullptr);
	const std::string out = std::string(out_dir) + "/preview.png";
	const std::string before = snapshot_of(root.path());

	for (const read_command &c : read_commands) {
		SCOPED_TRACE(c.command);
		std::vector<std::string> args = c.args;
		for (std::string &a : args)
			if (a == "OUT")
				a = out;
		const tool_result r = root.run(c.command, args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(snapshot_of(root.path()), before);
		/* Messages name the camera's files, not the private copy. */
		EXPECT_EQ(r.err.find("lens-correction-tool-"), std::string::npos) << r.err;
	}
	g_unlink(out.c_str());
	g_rmdir(out_dir);
}

/* What the private copy reads is what the camera would read: the
 * calibration file's axis is taken over in the copy. */
TEST(ToolReadOnly, TheCopyTakesTheCalibrationOver)
{
	tool_root root(config_remove_group(
		config_set(tool_config(), "SensorAnalysisReadStatus", "SensorAnalysisRead", "0"),
		"OpticalAxis"));
	const int32_t axis[3] = {30, 21, 20};
	root.write(temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(axis), sizeof(axis)));
	const tool_result r = root.run("get");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("optical axis: x 30, y 21"), std::string::npos) << r.out;
}

TEST(ToolReadOnly, SetStillSaves)
{
	tool_root root;
	const tool_result r = root.run("set", {"mode", "1"});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(root.read(temp_root::config_file).find("Mode=1"), std::string::npos);
}

} /* namespace */
