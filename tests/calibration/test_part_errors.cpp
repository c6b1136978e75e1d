/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The calibration parts return their errors, for any program that calls
 * them: false and the message calibrate and import-opencv show, never an
 * exception.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "calibration/chessboard_corners.h"
#include "calibration/opencv_import.h"
#include "temp_root.h"

using namespace lct;

namespace lc_test {
namespace {

// A case supplies a call and the exact message expected from it. The test hands the call a fresh
// directory, where it makes the files it needs before running corners_of or opencv_file, so cases
// share no files and can run in any order.
struct part_case {
	const char *name;
	/* Calls the part on files made in dir; its result and message. */
	std::function<bool(const std::string &dir, std::string &error)> call;
	std::string message; /* with DIR for the directory */
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// part_case; without it a failing case would be printed as raw bytes.
void PrintTo(const part_case &c, std::ostream *os)
{
	*os << c.name;
}

// A uniform grey image, which shows no board. cv::Mat takes rows first, hence height before width.
std::string photo(const std::string &dir, const char *name, int width, int height)
{
	const std::string path = dir + "/" + name;
	cv::imwrite(path, cv::Mat(height, width, CV_8UC1, cv::Scalar(128)));
	return path;
}

std::string text_file(const std::string &dir, const char *name, const char *text)
{
	const std::string path = dir + "/" + name;
	// Length -1 makes GLib measure the text up to its terminating NUL.
	g_file_set_contents(path.c_str(), text, -1, nullptr);
	return path;
}

bool corners_of(const std::vector<std::string> &paths, std::string &error)
{
	photo_set set;
	return find_board_corners(paths, {9, 6}, set, error);
}

bool opencv_file(const std::string &path, std::string &error)
{
	opencv_calibration c;
	return read_opencv_file(path, c, error);
}

const part_case cases[] = {
	{"MissingPhoto",
	 [](const std::string &dir, std::string &error) {
		 return corners_of({dir + "/none.png"}, error);
	 },
	 "cannot read a photo: Failed to open 'DIR/none.png': No such file or directory"},
	{"NotAPhoto",
	 [](const std::string &dir, std::string &error) {
		 return corners_of({text_file(dir, "text.png", "not a picture\n")}, error);
	 },
	 "cannot read a photo: DIR/text.png: not a PNG, JPEG, binary PGM or binary PPM image"},
	{"PhotosOfTwoSizes",
	 [](const std::string &dir, std::string &error) {
		 // Both images have 3072 pixels, so only comparing width and height separately tells 64x48
		 // from 48x64.
		 return corners_of({photo(dir, "a.png", 64, 48), photo(dir, "b.png", 48, 64)},
				   error);
	 },
	 "DIR/b.png is 48x64, DIR/a.png 64x48: the photos must all be of one size"},
	{"MissingOpenCvFile",
	 [](const std::string &dir, std::string &error) {
		 return opencv_file(dir + "/none.yml", error);
	 },
	 "DIR/none.yml: cannot be opened as an OpenCV file (YAML or XML)"},
	{"NoCameraMatrix",
	 [](const std::string &dir, std::string &error) {
		 return opencv_file(text_file(dir, "c.yml",
					      "%YAML:1.0\n---\nimage_width: 640\n"
					      "image_height: 480\n"),
				    error);
	 },
	 "DIR/c.yml: no camera_matrix node"},
	{"ThreeDistortionCoefficients",
	 [](const std::string &dir, std::string &error) {
		 // The image size and the 3x3 camera matrix are well formed, which leaves the count of
		 // three coefficients as the reason for refusal.
		 return opencv_file(
			 text_file(dir, "d.yml",
				   "%YAML:1.0\n---\nimage_width: 640\nimage_height: 480\n"
				   "camera_matrix: !!opencv-matrix\n   rows: 3\n   cols: 3\n"
				   "   dt: d\n   data: [ 500., 0., 320., 0., 500., 240., 0., 0., "
				   "1. ]\n"
				   "distortion_coefficients: !!opencv-matrix\n   rows: 1\n"
				   "   cols: 3\n   dt: d\n   data: [ -0.2, 0., 0. ]\n"),
			 error);
	 },
	 "DIR/d.yml: distortion_coefficients has 3 values, not 4, 5, 8, 12 or 14"},
};

class PartErrors : public testing::TestWithParam<part_case> {};

TEST_P(PartErrors, AreReturnedNotThrown)
{
	temp_root root;
	std::string error;
	// Starts true so that a call that throws, and so never assigns it, fails the next check too.
	bool ok = true;
	EXPECT_NO_THROW(ok = GetParam().call(root.path(), error));
	EXPECT_FALSE(ok);
	std::string expected = GetParam().message;
	// A message may name the directory more than once, as PhotosOfTwoSizes does, so one
	// replacement is not enough.
	for (size_t at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR"))
		expected.replace(at, 3, root.path());
	EXPECT_EQ(error, expected);
}

INSTANTIATE_TEST_SUITE_P(Calibration, PartErrors, testing::ValuesIn(cases),
			 [](const testing::TestParamInfo<part_case> &p) {
				 // GoogleTest needs these names unique and made of letters, digits or underscores.
				 return std::string(p.param.name);
			 });

} /* namespace */
} /* namespace lc_test */
