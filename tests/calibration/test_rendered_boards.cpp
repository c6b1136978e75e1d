/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate on boards rendered through a known lens model: the fitted
 * model's source positions must agree with the true ones over the whole
 * image.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <math.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "board_render.h"
#include "calibration/lens_model.h"
#include "config_text.h"
#include "sample_config.h"
#include "tool_process.h"

using namespace lct;

namespace lc_test {
namespace {

constexpr unsigned width = 1280;
constexpr unsigned height = 960;
constexpr int cols = 9;
constexpr int rows = 6;
/* The largest distance allowed between true and fitted source positions,
 * over the whole image, its corners included. */
constexpr double largest_error = 0.1;

struct lens_case {
	const char *name;
	double c[4];
	double axis_x;
	double axis_y;
};

/* Within the limits of the test configuration (-1 .. 1), the axis off
 * the centre, in whole pixels as the library holds it. */
constexpr lens_case lenses[] = {
	{"barrel", {1.0, 0.01, -0.09, 0.012}, 652, 471},
	{"pincushion", {1.0, 0.0, 0.05, 0.01}, 629, 489},
};

/* Poses spread over the image, tilted, so that the boards reach near the
 * image's corners. */
constexpr board_pose poses[] = {
	{25, 0, 2, 0.5, 0.5, 11},	{-25, 0, -3, 0.5, 0.5, 11},   {0, 25, 4, 0.5, 0.5, 11},
	{0, -25, -2, 0.5, 0.5, 11},	{-25, 25, 8, 0.24, 0.25, 21}, {25, -25, -8, 0.76, 0.25, 21},
	{-25, -25, -6, 0.24, 0.75, 21}, {25, 25, 6, 0.76, 0.75, 21},  {30, 30, 45, 0.5, 0.5, 12},
	{-30, -30, -45, 0.5, 0.5, 12},
};

lens_model model_of(const lens_case &c)
{
	return {{c.c[0], c.c[1], c.c[2], c.c[3]},
		c.axis_x,
		c.axis_y,
		lens_radius_of(width, height)};
}

class rendered_boards : public ::testing::TestWithParam<lens_case> {};

TEST_P(rendered_boards, fitted_source_positions_agree_over_the_image)
{
	const lens_model truth = model_of(GetParam());
	tool_root root(sample_config);
	std::vector<std::string> args = {"--board", "9x6"};
	for (size_t i = 0; i < std::size(poses); i++) {
		const cv::Matx33d h = pose_homography(poses[i], cols, rows, width, height, 1000);
		const std::string path = root.path() + "/board" + std::to_string(i) + ".png";
		ASSERT_TRUE(cv::imwrite(path, render_board(truth, h, cols, rows, width, height)));
		args.push_back(path);
	}
	const tool_result r = root.run("calibrate", args);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;

	g_autoptr(GKeyFile) kf = g_key_file_new();
	ASSERT_TRUE(g_key_file_load_from_file(kf, root.path_of(temp_root::config_file).c_str(),
					      G_KEY_FILE_NONE, nullptr));
	lens_model fitted = truth;
	for (int k = 0; k < 4; k++) {
		const std::string key = "c" + std::to_string(k + 1);
		fitted.c[k] = g_key_file_get_double(kf, "Coefficients", key.c_str(), nullptr);
	}
	fitted.axis_x = g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr);
	fitted.axis_y = g_key_file_get_integer(kf, "OpticalAxis", "y", nullptr);

	double worst = 0;
	for (unsigned y = 0; y <= height; y += 16)
		for (unsigned x = 0; x <= width; x += 16) {
			double tx, ty, fx, fy;
			lens_source(truth, x, y, tx, ty);
			lens_source(fitted, x, y, fx, fy);
			worst = std::max(worst, hypot(tx - fx, ty - fy));
		}
	EXPECT_LT(worst, largest_error) << r.out;
	RecordProperty("largest_error_px", std::to_string(worst));
	printf("largest error %.3f px over the image\n", worst);
}

INSTANTIATE_TEST_SUITE_P(lenses, rendered_boards, ::testing::ValuesIn(lenses),
			 [](const auto &c) { return std::string(c.param.name); });

} /* namespace */
} /* namespace lc_test */
