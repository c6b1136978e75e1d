/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate on hundreds of photos: the work grows with the photos, not
 * with their square (300 photos once took more than 8 minutes, 1000 took
 * 13.7 GB), so 299 photos end within a generous deadline; and they are
 * the same 13 photos 23 times each, whose fit is the fit of the 13.
 * lc-calibration-bench measures the time and the memory.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "board_render.h"
#include "sample_config.h"
#include "tool_process.h"

using namespace lct;

namespace lc_test {
namespace {

constexpr unsigned width = 640;
constexpr unsigned height = 480;
constexpr int cols = 9;
constexpr int rows = 6;

constexpr board_pose poses[] = {
	{25, 0, 2, 0.5, 0.5, 11},      {-25, 0, -3, 0.5, 0.5, 11}, {0, 25, 4, 0.5, 0.5, 11},
	{0, -25, -2, 0.5, 0.5, 11},    {-25, 25, 8, 0.3, 0.3, 16}, {25, -25, -8, 0.7, 0.3, 16},
	{-25, -25, -6, 0.3, 0.7, 16},  {25, 25, 6, 0.7, 0.7, 16},  {30, 30, 40, 0.5, 0.5, 13},
	{-30, -30, -40, 0.5, 0.5, 13}, {10, 10, 0, 0.5, 0.5, 14},  {-10, 10, 5, 0.45, 0.55, 14},
	{10, -10, -5, 0.55, 0.45, 14},
};

/* The lines of calibrate's output that hold the fitted values. */
std::vector<std::string> fitted_values(const std::string &out)
{
	std::vector<std::string> values;
	for (const std::string &line : lines_of_text(out))
		if (g_str_has_prefix(line.c_str(), "c") ||
		    g_str_has_prefix(line.c_str(), "optical"))
			values.push_back(line);
	return values;
}

TEST(ManyPhotos, HundredsOfPhotosCalibrateAsTheirDistinctOnesDo)
{
	tool_root root(sample_config);
	const lens_model lens{{1.0, 0.01, -0.09, 0.012}, 326, 236, lens_radius_of(width, height)};
	std::vector<std::string> distinct;
	for (size_t i = 0; i < std::size(poses); i++) {
		const std::string path = root.path() + "/board" + std::to_string(i) + ".png";
		ASSERT_TRUE(cv::imwrite(path, render_board(lens,
							   pose_homography(poses[i], cols, rows,
									   width, height, 500),
							   cols, rows, width, height)));
		distinct.push_back(path);
	}
	std::vector<std::string> args = {"calibrate", "--root", root.path(),
					 "--board",   "9x6",	"--dry-run"};
	args.insert(args.end(), distinct.begin(), distinct.end());
	tool_process few(args);
	const tool_result thirteen = few.wait(60000);
	ASSERT_EQ(thirteen.status, 0) << thirteen.err;
	ASSERT_NE(thirteen.out.find("all 13 photos"), std::string::npos) << thirteen.out;

	for (int copy = 1; copy < 23; copy++)
		args.insert(args.end(), distinct.begin(), distinct.end());
	tool_process many(args);
	const tool_result all = many.wait(300000);
	ASSERT_EQ(all.status, 0) << all.err;
	EXPECT_NE(all.out.find("all 299 photos"), std::string::npos) << all.out;
	EXPECT_EQ(fitted_values(all.out), fitted_values(thirteen.out)) << all.out;
}

} /* namespace */
} /* namespace lc_test */
