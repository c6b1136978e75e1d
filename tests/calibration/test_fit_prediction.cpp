/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * What a calibration predicts of its own error: on boards rendered through
 * a known lens that leave the image's corners uncovered, the predicted
 * error covers the true one there, the coverage says which corners no
 * board reached, and calibrate warns of them.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <math.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "board_render.h"
#include "calibration/board_fit.h"
#include "calibration/chessboard_corners.h"
#include "calibration/fit_prediction.h"
#include "calibration/lens_model.h"
#include "sample_config.h"
#include "tool_process.h"

using namespace lct;

namespace lc_test {
namespace {

constexpr unsigned width = 1280;
constexpr unsigned height = 960;
constexpr int cols = 9;
constexpr int rows = 6;

struct lens_case {
	const char *name;
	lens_model lens;
};

const lens_case lenses[] = {
	{"barrel", {{1.0, 0.01, -0.09, 0.012}, 652, 471, lens_radius_of(width, height)}},
	/* P above 1 at the pixel (0, 0): the corner factor applies. */
	{"pincushion", {{1.0, 0.0, 0.05, 0.01}, 629, 489, lens_radius_of(width, height)}},
	/* The library holds the axis in whole pixels: what rounding it moves
	 * beyond the boards is more than the fit's standard deviation there. */
	{"axis_between_pixels",
	 {{1.0, 0.01, -0.09, 0.012}, 652.5, 471.5, lens_radius_of(width, height)}},
};

/* Tilted boards around the middle: none comes near a corner. */
constexpr board_pose middle_poses[] = {
	{25, 0, 2, 0.5, 0.5, 14},     {-25, 0, -3, 0.5, 0.5, 14}, {0, 25, 4, 0.5, 0.5, 14},
	{0, -25, -2, 0.5, 0.5, 14},   {-20, 20, 8, 0.4, 0.4, 14}, {20, -20, -8, 0.6, 0.4, 14},
	{-20, -20, -6, 0.4, 0.6, 14}, {20, 20, 6, 0.6, 0.6, 14},
};

std::vector<cv::Mat> render_middle(const lens_model &lens)
{
	std::vector<cv::Mat> photos;
	for (const board_pose &p : middle_poses)
		photos.push_back(render_board(lens,
					      pose_homography(p, cols, rows, width, height, 1000),
					      cols, rows, width, height));
	return photos;
}

/* The derivatives of the source position that the prediction works
 * with, against central differences of the solver's model: with a unit
 * covariance the standard deviation is their length. */
TEST(FitPrediction, DerivativesFollowTheModel)
{
	for (const lens_case &c : lenses) {
		SCOPED_TRACE(c.name);
		fit_spread spread{c.lens, {false, true, true, true}, true, {}, 1};
		const int g = 5;
		spread.covariance.assign(g * g, 0);
		for (int i = 0; i < g; i++)
			spread.covariance[i * g + i] = 1;
		for (const cv::Point2d u : {cv::Point2d(0, 0), cv::Point2d(1279, 959),
					    cv::Point2d(300, 700), cv::Point2d(652.5, 471.5)}) {
			double sum = 0;
			auto source = [&](const lens_model &m) {
				double sx, sy;
				lens_source_smooth(m, u.x, u.y, sx, sy);
				return cv::Point2d(sx, sy);
			};
			for (int j = 0; j < g; j++) {
				const double h = 1e-6;
				lens_model plus = c.lens;
				lens_model minus = c.lens;
				double *value = j < 3	 ? &plus.c[j + 1]
						: j == 3 ? &plus.axis_x
							 : &plus.axis_y;
				double *other = j < 3	 ? &minus.c[j + 1]
						: j == 3 ? &minus.axis_x
							 : &minus.axis_y;
				*value += h;
				*other -= h;
				const cv::Point2d d = (source(plus) - source(minus)) / (2 * h);
				sum += d.dot(d);
			}
			double sigma = 0;
			double error = 0;
			predicted_error_at(spread, c.lens, u.x, u.y, sigma, error);
			EXPECT_NEAR(sigma, sqrt(sum), 1e-5 * sqrt(sum) + 1e-9) << u;
			EXPECT_NEAR(error, predicted_deviations * sigma, 1e-9) << u;
		}
	}
}

class middle_boards : public ::testing::TestWithParam<lens_case> {};

/* Where no board reached, the model is extrapolated: the prediction must
 * still cover how far the stored model is from the lens. */
TEST_P(middle_boards, ThePredictionCoversTheTrueErrorInTheCorners)
{
	const lens_model truth = GetParam().lens;
	std::vector<board_view> views;
	for (const cv::Mat &photo : render_middle(truth)) {
		std::vector<cv::Point2d> corners;
		board_size seen{0, 0};
		ASSERT_TRUE(find_corners_in(photo, {cols, rows}, corners, seen));
		views.push_back({"", corners});
	}
	const lens_model start{{1, 0, 0, 0},
			       floor(width / 2.0),
			       floor(height / 2.0),
			       lens_radius_of(width, height)};
	const fit_terms terms{{false, true, true, true}, 16, true};
	board_fit fit;
	std::string error;
	ASSERT_TRUE(fit_board(views, cols, rows, width, height, start, terms, fit, error)) << error;

	const board_coverage coverage = coverage_of(fit, cols, rows, width, height);
	EXPECT_EQ(unreached_corners(coverage), "any");
	EXPECT_GT(coverage.share, 0.1);
	EXPECT_LT(coverage.share, 0.6);
	const error_prediction prediction = predict_error(fit.spread, fit.model, coverage);

	/* Every 8th pixel of each corner's zone. */
	const double corner_x[4] = {0, width - 1.0, width - 1.0, 0};
	const double corner_y[4] = {0, 0, height - 1.0, height - 1.0};
	double worst_ratio = 0;
	for (int k = 0; k < 4; k++)
		for (unsigned y = 0; y < height; y += 8)
			for (unsigned x = 0; x < width; x += 8) {
				if (hypot(x - corner_x[k], y - corner_y[k]) > coverage.corner_reach)
					continue;
				double tx, ty, fx, fy;
				lens_source(truth, x, y, tx, ty);
				lens_source(fit.model, x, y, fx, fy);
				const double truly = hypot(tx - fx, ty - fy);
				double sigma = 0;
				double predicted = 0;
				predicted_error_at(fit.spread, fit.model, x, y, sigma, predicted);
				EXPECT_GE(predicted, truly) << x << ", " << y;
				EXPECT_LE(predicted, prediction.largest_in_corner[k] + 1e-6);
				worst_ratio = std::max(worst_ratio, truly / predicted);
			}
	EXPECT_GE(prediction.largest, prediction.largest_covered);
	RecordProperty("largest_true_over_predicted", std::to_string(worst_ratio));
	printf("true error over predicted, at worst %.3f in the corners\n", worst_ratio);
}

INSTANTIATE_TEST_SUITE_P(lenses, middle_boards, ::testing::ValuesIn(lenses),
			 [](const auto &c) { return std::string(c.param.name); });

TEST(FitPrediction, CalibrateReportsTheCoverageAndWarnsOfUnreachedCorners)
{
	tool_root root(sample_config);
	const std::string report = root.path() + "/report.png";
	std::vector<std::string> args = {"--board", "9x6", "--dry-run", "--report", report};
	const std::vector<cv::Mat> photos = render_middle(lenses[0].lens);
	for (size_t i = 0; i < photos.size(); i++) {
		const std::string path = root.path() + "/board" + std::to_string(i) + ".png";
		ASSERT_TRUE(cv::imwrite(path, photos[i]));
		args.push_back(path);
	}
	const tool_result r = root.run("calibrate", args);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(g_regex_match_simple(
		"^lens-correction-tool: warning: no board reached any corner of the image: the "
		"model is extrapolated there, with a predicted error of up to [0-9.]+ px if the "
		"lens follows it; photos with the board in the corners pin it down\n$",
		r.err.c_str(), static_cast<GRegexCompileFlags>(0),
		static_cast<GRegexMatchFlags>(0)))
		<< r.err;
	EXPECT_TRUE(g_regex_match_simple(
		"\ncoverage: the boards' corners reached [1-5][0-9] % of the image, none of its "
		"corners\npredicted error of the source positions: up to [0-9.]+ px over the "
		"image, [0-9.]+ px where the boards reached \\(3 standard deviations of the "
		"fit\\)\n",
		r.out.c_str(), static_cast<GRegexCompileFlags>(0),
		static_cast<GRegexMatchFlags>(0)))
		<< r.out;

	/* Three rows of two pictures, each under its label and at most 640
	 * pixels a side (these photos are 1280 x 960), within a few
	 * megabytes; the third row's first is the boards' reach, the corners
	 * no board reached marked in red. */
	const cv::Mat sheet = cv::imread(report);
	ASSERT_FALSE(sheet.empty());
	const int pw = 640;
	const int ph = 480;
	EXPECT_EQ(sheet.cols, 2 * pw);
	EXPECT_EQ(sheet.rows, 3 * (ph + 28));
	GStatBuf st;
	ASSERT_EQ(g_stat(report.c_str(), &st), 0);
	EXPECT_LT(st.st_size, 6 << 20);
	const cv::Mat reach = sheet(cv::Rect(0, 2 * (ph + 28) + 28, pw, ph));
	cv::Mat red;
	cv::inRange(reach, cv::Scalar(0, 0, 200), cv::Scalar(60, 60, 255), red);
	const int box = pw / 4;
	EXPECT_GT(cv::countNonZero(red(cv::Rect(0, 0, box, box))), 0);
	EXPECT_GT(cv::countNonZero(red(cv::Rect(pw - box, ph - box, box, box))), 0);
	EXPECT_EQ(reach.at<cv::Vec3b>(ph / 2, pw / 2), cv::Vec3b(90, 90, 90));
}

} /* namespace */
} /* namespace lc_test */
