/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * OpenCV's sample chessboard photos (a strong barrel lens, 640 x 480, 9 x 6
 * inner corners), corrected after calibrate and after import-opencv of
 * OpenCV's own calibration: the board's corners found in each corrected
 * photo must lie on one homography as well as they do after OpenCV's
 * calibrateCamera, within 10 %. Twice: with each model's exact source
 * positions (cv::remap, as undistort does), and through the hardware's
 * table, whose entries are whole pixels on a 32-pixel grid: that alone
 * puts about 0.3 px on the corners, so there OpenCV's model goes through
 * the same table for the comparison.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "board_measure.h"
#include "calibration/lens_model.h"
#include "common/image.h"
#include "common/warp.h"
#include "config_text.h"
#include "sample_config.h"
#include "tool_process.h"

using namespace lct;

namespace lc_test {
namespace {

constexpr int cols = 9;
constexpr int rows = 6;
/* How much worse than OpenCV's own correction the library's may be. */
constexpr double allowed_ratio = 1.1;

/* The example camera's limits: -0.5 .. 0.5 for c2 to c4, c1 read-only. */
std::string camera_config()
{
	std::string c = sample_config;
	c = config_set(c, "CoefficientControlData.c1", "Min", "1.0");
	c = config_set(c, "CoefficientControlData.c1", "Max", "1.0");
	for (const char *g : {"CoefficientControlData.c2", "CoefficientControlData.c3",
			      "CoefficientControlData.c4"}) {
		c = config_set(c, g, "Min", "-0.5");
		c = config_set(c, g, "Max", "0.5");
	}
	return c;
}

struct opencv_result {
	cv::Mat camera;
	cv::Mat distortion;
	double mean_rms;       /* of the corners in the undistorted photos */
	double mean_rms_table; /* the same through a table of the hardware */
};

constexpr uint32_t grid_step = 32;
constexpr int32_t table_frac_bits = 4;

/* A table of whole-pixel source positions as the library makes it, from
 * any model's source position of an output pixel. */
template <typename Source> warp_grid table_of(unsigned width, unsigned height, Source source)
{
	warp_grid g;
	g.cols = (width + grid_step - 1) / grid_step + 1;
	g.rows = (height + grid_step - 1) / grid_step + 1;
	g.frac_bits = table_frac_bits;
	for (uint32_t r = 0; r < g.rows; r++)
		for (uint32_t c = 0; c < g.cols; c++) {
			const cv::Point2d s = source(double(c * grid_step), double(r * grid_step));
			g.x.push_back(static_cast<int32_t>(floor(s.x)) * (1 << table_frac_bits));
			g.y.push_back(static_cast<int32_t>(floor(s.y)) * (1 << table_frac_bits));
		}
	return g;
}

cv::Mat warp_through(const warp_grid &g, const cv::Mat &grey)
{
	image in;
	in.width = static_cast<uint32_t>(grey.cols);
	in.height = static_cast<uint32_t>(grey.rows);
	in.channels = 1;
	in.pixels.assign(grey.data, grey.data + grey.total());
	image out;
	EXPECT_TRUE(make_image(in.width, in.height, 1, out));
	warp_image(g, in, out);
	return cv::Mat(grey.rows, grey.cols, CV_8U, out.pixels.data()).clone();
}

/* A model's exact source positions as a map for cv::remap. */
template <typename Source>
void maps_of(int width, int height, Source source, cv::Mat &x, cv::Mat &y)
{
	x.create(height, width, CV_32F);
	y.create(height, width, CV_32F);
	for (int r = 0; r < height; r++)
		for (int c = 0; c < width; c++) {
			const cv::Point2d s = source(c, r);
			x.at<float>(r, c) = static_cast<float>(s.x);
			y.at<float>(r, c) = static_cast<float>(s.y);
		}
}

/* The library's model as the configuration below root holds it. */
lens_model saved_model(const tool_root &root, unsigned width, unsigned height)
{
	g_autoptr(GKeyFile) kf = g_key_file_new();
	EXPECT_TRUE(g_key_file_load_from_file(kf, root.path_of(temp_root::config_file).c_str(),
					      G_KEY_FILE_NONE, nullptr));
	lens_model m{{}, 0, 0, lens_radius_of(width, height)};
	for (int k = 0; k < 4; k++) {
		const std::string key = "c" + std::to_string(k + 1);
		m.c[k] = g_key_file_get_double(kf, "Coefficients", key.c_str(), nullptr);
	}
	m.axis_x = g_key_file_get_integer(kf, "OpticalAxis", "x", nullptr);
	m.axis_y = g_key_file_get_integer(kf, "OpticalAxis", "y", nullptr);
	return m;
}

class opencv_samples : public ::testing::Test {
protected:
	void SetUp() override
	{
		photos_ = sample_photos();
		if (photos_.size() < 3)
			GTEST_SKIP() << "OpenCV's sample photos are not in " LC_OPENCV_SAMPLES_DIR
					" (Debian's opencv-doc)";
		for (const std::string &p : photos_)
			grey_.push_back(cv::imread(p, cv::IMREAD_GRAYSCALE));
	}

	/* calibrateCamera on the photos, then each photo undistorted. */
	opencv_result opencv_correction() const
	{
		std::vector<std::vector<cv::Point3f>> objects;
		std::vector<std::vector<cv::Point2f>> images;
		for (const cv::Mat &g : grey_) {
			std::vector<cv::Point2f> c;
			if (detect_board(g, cols, rows, c)) {
				images.push_back(c);
				objects.push_back(board_object_points(cols, rows));
			}
		}
		opencv_result r;
		std::vector<cv::Mat> rvecs;
		std::vector<cv::Mat> tvecs;
		cv::calibrateCamera(objects, images, grey_[0].size(), r.camera, r.distortion, rvecs,
				    tvecs);
		std::vector<cv::Mat> corrected;
		for (const cv::Mat &g : grey_) {
			cv::Mat u;
			cv::undistort(g, u, r.camera, r.distortion);
			corrected.push_back(u);
		}
		r.mean_rms = mean_rms(corrected);

		/* OpenCV's source position of an output pixel: the point
		 * through the camera, distorted. */
		const cv::Mat k = r.camera;
		const cv::Mat d = r.distortion;
		const warp_grid g = table_of(grey_[0].cols, grey_[0].rows, [&](double x, double y) {
			const double fx = k.at<double>(0, 0);
			const double fy = k.at<double>(1, 1);
			const std::vector<cv::Point3d> ray = {{(x - k.at<double>(0, 2)) / fx,
							       (y - k.at<double>(1, 2)) / fy, 1.0}};
			std::vector<cv::Point2d> s;
			cv::projectPoints(ray, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k, d, s);
			return s[0];
		});
		corrected.clear();
		for (const cv::Mat &p : grey_)
			corrected.push_back(warp_through(g, p));
		r.mean_rms_table = mean_rms(corrected);
		return r;
	}

	/* Each photo corrected with the saved model's exact source positions. */
	double exact_correction(const tool_root &root) const
	{
		const lens_model m = saved_model(root, grey_[0].cols, grey_[0].rows);
		cv::Mat x;
		cv::Mat y;
		maps_of(
			grey_[0].cols, grey_[0].rows,
			[&](double u, double v) {
				cv::Point2d s;
				lens_source(m, u, v, s.x, s.y);
				return s;
			},
			x, y);
		std::vector<cv::Mat> corrected;
		for (const cv::Mat &g : grey_) {
			cv::Mat u;
			cv::remap(g, u, x, y, cv::INTER_LINEAR);
			corrected.push_back(u);
		}
		return mean_rms(corrected);
	}

	/* Each photo corrected by the tool's preview, through the table. */
	double library_correction(const tool_root &root) const
	{
		std::vector<cv::Mat> corrected;
		for (size_t i = 0; i < photos_.size(); i++) {
			const std::string in = root.path() + "/photo" + std::to_string(i) + ".png";
			const std::string out =
				root.path() + "/corrected" + std::to_string(i) + ".png";
			EXPECT_TRUE(cv::imwrite(in, grey_[i]));
			const tool_result r = root.run("preview", {"--input", in, "-o", out});
			EXPECT_EQ(r.status, 0) << r.err;
			corrected.push_back(cv::imread(out, cv::IMREAD_GRAYSCALE));
		}
		return mean_rms(corrected);
	}

	double mean_rms(const std::vector<cv::Mat> &corrected) const
	{
		double sum = 0;
		int found = 0;
		for (size_t i = 0; i < corrected.size(); i++) {
			std::vector<cv::Point2f> c;
			if (corrected[i].empty() || !detect_board(corrected[i], cols, rows, c)) {
				ADD_FAILURE() << "no board found in " << photos_[i] << " corrected";
				continue;
			}
			sum += homography_rms(c, cols, rows);
			found++;
		}
		return found ? sum / found : INFINITY;
	}

	double raw_rms() const { return mean_rms(grey_); }

	/* The saved model against OpenCV's: exact, and through the table. */
	void check_against(const opencv_result &reference, const tool_root &root, const char *how,
			   const std::string &out) const
	{
		const double exact = exact_correction(root);
		const double table = library_correction(root);
		printf("mean RMS of the board's homography, exact: %s %.3f px, OpenCV %.3f px; "
		       "through the table: %s %.3f px, OpenCV %.3f px\n",
		       how, exact, reference.mean_rms, how, table, reference.mean_rms_table);
		RecordProperty(std::string(how) + "_exact_px", std::to_string(exact));
		RecordProperty(std::string(how) + "_table_px", std::to_string(table));
		RecordProperty("opencv_exact_px", std::to_string(reference.mean_rms));
		RecordProperty("opencv_table_px", std::to_string(reference.mean_rms_table));
		EXPECT_LE(exact, allowed_ratio * reference.mean_rms) << out;
		EXPECT_LE(table, allowed_ratio * reference.mean_rms_table) << out;
	}

	std::vector<std::string> photos_;
	std::vector<cv::Mat> grey_;
};

TEST_F(opencv_samples, calibrate_straightens_the_board_as_well_as_opencv)
{
	const opencv_result reference = opencv_correction();
	tool_root root(camera_config());
	std::vector<std::string> args = {"--board", "9x6"};
	args.insert(args.end(), photos_.begin(), photos_.end());
	const tool_result r = root.run("calibrate", args);
	ASSERT_EQ(r.status, 0) << r.err;

	check_against(reference, root, "calibrate", r.out);
	const double raw = raw_rms();
	printf("mean RMS of the board's homography in the raw photos: %.3f px\n", raw);
	RecordProperty("raw_px", std::to_string(raw));
}

TEST_F(opencv_samples, import_of_opencvs_calibration_straightens_the_board_as_well)
{
	const opencv_result reference = opencv_correction();
	tool_root root(camera_config());
	/* As OpenCV's calibration sample writes it. */
	const std::string file = root.path() + "/camera.yml";
	{
		cv::FileStorage fs(file, cv::FileStorage::WRITE);
		fs << "image_width" << grey_[0].cols << "image_height" << grey_[0].rows;
		fs << "camera_matrix" << reference.camera;
		fs << "distortion_coefficients" << reference.distortion;
	}
	const tool_result r = root.run("import-opencv", {file});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.out.find("deviation from OpenCV's model over 640x480"), std::string::npos)
		<< r.out;

	check_against(reference, root, "import-opencv", r.out);
}

} /* namespace */
} /* namespace lc_test */
