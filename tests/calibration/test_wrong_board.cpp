/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate with a board counted wrong: refused soon (the test allows a
 * generous minute; the times are in lc-calibration-bench), in one line that
 * names the board the photos show and the likely mistake, and nothing
 * written.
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

constexpr unsigned width = 1280;
constexpr unsigned height = 960;
/* The board the photos show: 10 x 7 squares, 9 x 6 inner corners. */
constexpr int cols = 9;
constexpr int rows = 6;

constexpr board_pose poses[] = {
	{25, 0, 2, 0.5, 0.5, 11},
	{-25, 10, -3, 0.45, 0.5, 12},
	{0, 25, 4, 0.55, 0.45, 11},
	{-20, -20, -6, 0.4, 0.6, 14},
};

struct wrong_case {
	const char *name;
	const char *board;
	bool blank_first; /* a photo without a board comes first */
	const char *message;
};

const wrong_case cases[] = {
	{"squares_counted", "10x7", false,
	 "lens-correction-tool: no board of 10x7 inner corners in the first 3 photos, but one of "
	 "9x6: a board of 10x7 squares has 9x6 inner corners; give --board 9x6; nothing written"},
	{"squares_counted_across", "7x10", false,
	 "lens-correction-tool: no board of 7x10 inner corners in the first 3 photos, but one of "
	 "6x9: a board of 7x10 squares has 6x9 inner corners; give --board 6x9; nothing written"},
	{"too_small", "6x4", false,
	 "lens-correction-tool: no board of 6x4 inner corners in the first 3 photos, but one of "
	 "9x6: the board has 9x6 inner corners (where four squares meet), not 6x4; give --board "
	 "9x6; nothing written"},
	/* The first photos do not agree, so every photo is searched; the
	 * answer still names the board most of them show. */
	{"after_a_blank_photo", "10x7", true,
	 "lens-correction-tool: only 0 of 5 photos show the board: at least 3 are needed; a board "
	 "of 10x7 squares has 9x6 inner corners; nothing written"},
};

class wrong_board : public ::testing::TestWithParam<wrong_case> {
protected:
	static void SetUpTestSuite()
	{
		lens_model lens{{1.0, 0.01, -0.09, 0.012}, 652, 471, lens_radius_of(width, height)};
		for (const board_pose &p : poses)
			photos_.push_back(render_board(
				lens, pose_homography(p, cols, rows, width, height, 1000), cols,
				rows, width, height));
	}
	static void TearDownTestSuite() { photos_.clear(); }
	static std::vector<cv::Mat> photos_;
};

std::vector<cv::Mat> wrong_board::photos_;

TEST_P(wrong_board, is_refused_at_once_with_the_likely_mistake)
{
	const wrong_case &c = GetParam();
	tool_root root(sample_config);
	std::vector<std::string> args = {"calibrate", "--root", root.path(), "--board", c.board};
	if (c.blank_first) {
		const std::string blank = root.path() + "/blank.png";
		ASSERT_TRUE(cv::imwrite(blank, cv::Mat(height, width, CV_8U, cv::Scalar(110))));
		args.push_back(blank);
	}
	for (size_t i = 0; i < photos_.size(); i++) {
		const std::string path = root.path() + "/board" + std::to_string(i) + ".png";
		ASSERT_TRUE(cv::imwrite(path, photos_[i]));
		args.push_back(path);
	}
	tool_process tool(args);
	const tool_result r = tool.wait(60000);
	EXPECT_EQ(r.status, 1) << r.err;
	std::vector<std::string> lines = lines_of_text(r.err);
	/* Photos left out are named first, one line each. */
	while (!lines.empty() && lines.front().find("; left out") != std::string::npos)
		lines.erase(lines.begin());
	ASSERT_EQ(lines.size(), 1u) << r.err;
	EXPECT_EQ(lines[0], c.message);
	EXPECT_EQ(root.read(temp_root::config_file), sample_config);
}

INSTANTIATE_TEST_SUITE_P(cases, wrong_board, ::testing::ValuesIn(cases),
			 [](const auto &p) { return std::string(p.param.name); });

} /* namespace */
} /* namespace lc_test */
