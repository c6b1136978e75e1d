/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The camera's fixed paths, and the root that tests and tools put them under. */
#include <gtest/gtest.h>
#include <limits.h>
#include <syslog.h>

#include <string>

#include "log_match.h"
#include "syslog_capture.h"

#include "core/paths.h"

using namespace lc_test;

namespace {

struct rooted_case {
	const char *root;
	const char *prefix; /* of every path */
};

} /* namespace */

TEST(Paths, FollowTheRoot)
{
	const rooted_case cases[] = {
		{nullptr, ""},
		{"", ""},
		{"/", ""},
		{"//", ""},
		{"/tmp/a b", "/tmp/a b"},
		{"/tmp/a b///", "/tmp/a b"},
		{"relative", "relative"},
	};
	for (const rooted_case &c : cases) {
		SCOPED_TRACE(c.root ? c.root : "(null)");
		EXPECT_TRUE(lc_paths_set_root(c.root));
		const std::string p = c.prefix;
		EXPECT_EQ(lc_path_config_file(), p + "/etc/lens_correction/lens_correction.conf");
		EXPECT_EQ(lc_path_config_tmp_file(),
			  p + "/etc/lens_correction/lens_correction.conf.tmp");
		EXPECT_EQ(lc_path_calibration_file(),
			  p + "/lib/persistent/usr/share/sensor_analysis/cfe.dat");
		EXPECT_EQ(lc_path_defaults_dir(), p + "/usr/share/lens_correctiond");
	}
	lc_paths_set_root(nullptr);
}

/* A root that leaves no room for a path names nothing rather than the
 * camera's own files, and says so; the next root works again. */
TEST(Paths, RootTooLongNamesNothing)
{
	logs_clear();
	/* The calibration file's is the longest path under the root. */
	const std::string calibration = "/lib/persistent/usr/share/sensor_analysis/cfe.dat";
	const std::string longest = "/" + std::string(PATH_MAX - 2 - calibration.size(), 'r');
	EXPECT_TRUE(lc_paths_set_root(longest.c_str()));
	EXPECT_EQ(lc_path_calibration_file(), longest + calibration);
	EXPECT_EQ(std::string(lc_path_calibration_file()).size(), PATH_MAX - 1u);
	EXPECT_FALSE(lc_paths_set_root((longest + "r").c_str()));
	for (const char *path : {lc_path_config_file(), lc_path_config_tmp_file(),
				 lc_path_calibration_file(), lc_path_defaults_dir()})
		EXPECT_STREQ(path, "");
	EXPECT_TRUE(logs_contain(LOG_ERR, "lc_paths_set_root: the root directory is too long: " +
						  std::to_string(longest.size() + 1) + " bytes"));
	EXPECT_TRUE(lc_paths_set_root("/x"));
	EXPECT_STREQ(lc_path_defaults_dir(), "/x/usr/share/lens_correctiond");
	lc_paths_set_root(nullptr);
}
