/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate and import-opencv on bad input: one clear line, exit status 1
 * (2 for the command line), and the configuration left as it was. Also
 * what a good run leaves: nothing with --dry-run, a report sheet.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "board_measure.h"
#include "config_text.h"
#include "png_fixture.h"
#include "sample_config.h"
#include "tool_process.h"

namespace lc_test {
namespace {

/* The files a case may name, made in its root. */
struct case_files {
	// The root's directory. It must be set before make_files or a case's args, which build their
	// paths from it.
	std::string dir;
	std::vector<std::string> photos; /* OpenCV's samples */

	// Does no range check. SetUp skips the test with fewer than 4 photos, so 0 to 3 are valid.
	std::string photo(size_t i) const { return photos[i]; }
	std::string path(const std::string &name) const { return dir + "/" + name; }
};

// One faulty run of the tool and how it must end. The callables are evaluated inside the test,
// when the photos and the directory are known.
struct bad_case {
	const char *name;
	const char *command;
	// Called after make_files, so it can name those files, and it may write further ones itself,
	// as the import cases do.
	std::function<std::vector<std::string>(const case_files &)> args;
	std::function<std::string(std::string)> config; /* edits of the configuration */
	int status;
	// Searched for anywhere in the output. The dot also matches a newline, so one pattern can span
	// the lines of a multi-line report.
	const char *message; /* a regular expression (GRegex) the stderr must match */
};

// For the cases whose configuration needs no edit.
std::string same(std::string c)
{
	return c;
}

std::vector<std::string> board_and(const case_files &, std::vector<std::string> photos)
{
	// The option goes in front of the photos, whose order is kept; some messages depend on which
	// photo comes first.
	photos.insert(photos.begin(), {"--board", "9x6"});
	return photos;
}

std::string opencv_file(const std::string &path, bool with_camera,
			cv::Matx<double, 1, 5> distortion)
{
	cv::FileStorage fs(path, cv::FileStorage::WRITE);
	fs << "image_width" << 640 << "image_height" << 480;
	if (with_camera)
		fs << "camera_matrix" << cv::Mat(cv::Matx33d(530, 0, 320, 0, 530, 240, 0, 0, 1));
	fs << "distortion_coefficients" << cv::Mat(distortion);
	return path;
}

std::string opencv_file(const std::string &path, bool with_camera, double k1)
{
	return opencv_file(path, with_camera, {k1, 0, 0, 0, 0});
}

/* A decentred lens: tangential terms that move pixels by 100 px, which
 * the library's radial model cannot follow. */
const cv::Matx<double, 1, 5> decentred{-0.3, 0.1, 0.1, 0.1, 0};

/* c2..c4 free over -10..10, so that only the model itself can refuse. */
std::string wide_limits(std::string c)
{
	for (const char *g : {"CoefficientControlData.c2", "CoefficientControlData.c3",
			      "CoefficientControlData.c4"}) {
		// Opens the limits before the fit, so that a large coefficient is not refused for its
		// range before the check under test is reached.
		c = config_set(c, g, "Min", "-10");
		c = config_set(c, g, "Max", "10");
	}
	return c;
}

const bad_case cases[] = {
	{"no_photo", "calibrate",
	 [](const case_files &) {
		 return std::vector<std::string>{"--board", "9x6"};
	 },
	 same, 2, "give the photos of the board"},
	{"no_board_option", "calibrate",
	 [](const case_files &f) { return std::vector<std::string>{f.photo(0)}; }, same, 2,
	 "--board COLSxROWS is required"},
	{"malformed_board", "calibrate",
	 [](const case_files &f) {
		 return std::vector<std::string>{"--board", "9by6", f.photo(0)};
	 },
	 same, 2, "--board 9by6: give COLSxROWS"},
	{"missing_photo", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.photo(0), f.photo(1), f.path("missing.jpg")});
	 },
	 same, 1, "cannot read a photo: .*missing\\.jpg': No such file or directory"},
	{"not_an_image", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.photo(0), f.path("notes.jpg"), f.photo(1)});
	 },
	 same, 1,
	 "cannot read a photo: .*notes\\.jpg: not a PNG, JPEG, binary PGM or binary PPM image"},
	/* The photos are read by the tool's one image reader, as preview reads
	 * its input: a cut photo is refused, not searched as it decodes. */
	{"cut_photo", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.photo(0), f.photo(1), f.path("cut.jpg"), f.photo(2)});
	 },
	 same, 1, "cannot read a photo: .*cut\\.jpg: broken JPEG: the data ends early"},
	/* Every photo's header is read before any is decoded: the bomb after
	 * a cut photo is what is refused, with its size. */
	{"bomb_after_a_cut_photo", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.path("cut.jpg"), f.photo(1), f.path("bomb.png")});
	 },
	 same, 1,
	 "cannot read a photo: .*bomb\\.png: image size 16000x16000 is 256000000 pixels, more "
	 "than the 33554432 an image may have here"},
	{"wide_photo", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.photo(0), f.path("wide.png")});
	 },
	 same, 1,
	 "cannot read a photo: .*wide\\.png: image size 40000x64 is not 1 to 16384 a side"},
	/* A size the library cannot take is the photos' fault, found from their
	 * headers before any is decoded (the cut photo is not reached). */
	{"photos_too_large_for_the_fixed_point", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, {f.path("cut.jpg"), f.photo(1), f.photo(2)});
	 },
	 [](std::string c) { return config_set(c, "Fixmath", "MathFracBits", "22"); }, 1,
	 "image size 640x480 is too large for MathFracBits 22: at most 511 pixels a side"},
	/* Refused before any photo is read: these need not even exist. */
	{"too_many_photos", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, std::vector<std::string>(1001, f.path("missing.jpg")));
	 },
	 same, 1,
	 "1001 photos are more than the 1000 a calibration takes \\(each costs its corner search"},
	/* 129 photos of 2^25 pixels: each within the limits, too many together. */
	{"too_many_pixels_together", "calibrate",
	 [](const case_files &f) {
		 return board_and(f, std::vector<std::string>(129, f.path("large.png")));
	 },
	 same, 1,
	 "the 129 photos have 4328521728 pixels together, more than the 4294967296 a calibration "
	 "takes"},
	{"mixed_sizes", "calibrate",
	 [](const case_files &f) {
		 // The small photo comes last, so the message compares it with the first one, left01.jpg.
		 return board_and(f, {f.photo(0), f.photo(1), f.path("small.png")});
	 },
	 same, 1,
	 "small\\.png is 320x240, .*left01\\.jpg 640x480: the photos must all be of one size"},
	{"too_few_boards", "calibrate",
	 [](const case_files &f) {
		 // The blank image is one of 3 photos but shows no board, which leaves 2 where 3 are
		 // needed. Both the note about the left-out photo and the final error are expected.
		 return board_and(f, {f.path("blank.png"), f.photo(0), f.photo(1)});
	 },
	 same, 1,
	 "blank\\.png: no board of 9x6 inner corners found; left out\n.*only 2 of 3 photos show "
	 "the "
	 "board: at least 3 are needed"},
	{"one_pose", "calibrate",
	 [](const case_files &f) {
		 // The same picture under three names: enough boards are found, but they give the fit only
		 // one view.
		 return board_and(f, {f.photo(0), f.path("again.jpg"), f.path("third.jpg")});
	 },
	 same, 1, "nearly one pose .*ill-conditioned"},
	{"outside_limits", "calibrate",
	 [](const case_files &f) {
		 // Four good photos, so the fit itself succeeds and only the narrowed lower limit of c3
		 // stops the result from being written.
		 return board_and(f, {f.photo(0), f.photo(1), f.photo(2), f.photo(3)});
	 },
	 [](std::string c) { return config_set(c, "CoefficientControlData.c3", "Min", "-0.01"); },
	 1, "the fitted c3 = -0\\.0[0-9]+ is outside its limits -0\\.01\\.\\.1; nothing written"},
	{"kept_axis_off_the_photo", "calibrate",
	 [](const case_files &f) {
		 auto a = board_and(f, {f.photo(0), f.photo(1), f.photo(2), f.photo(3)});
		 // Keeps the configured axis at 960, 540, which lies outside photos of 640x480.
		 a.insert(a.begin(), {"--axis", "keep"});
		 return a;
	 },
	 same, 1,
	 "the configured optical axis \\(960, 540\\) is outside the image 640x480; give --axis fit "
	 "or centre"},
	{"bad_axis_option", "calibrate",
	 [](const case_files &f) {
		 return std::vector<std::string>{"--axis", "left", "--board", "9x6", f.photo(0)};
	 },
	 same, 2, "--axis left: give fit, keep or centre"},
	{"import_without_file", "import-opencv",
	 [](const case_files &) { return std::vector<std::string>{}; }, same, 2,
	 "import-opencv takes one FILE"},
	{"import_missing_file", "import-opencv",
	 [](const case_files &f) { return std::vector<std::string>{f.path("missing.yml")}; }, same,
	 1, "missing\\.yml: cannot be opened as an OpenCV file"},
	{"import_without_camera_matrix", "import-opencv",
	 [](const case_files &f) {
		 return std::vector<std::string>{opencv_file(f.path("partial.yml"), false, -0.3)};
	 },
	 same, 1, "partial\\.yml: no camera_matrix node"},
	{"import_not_opencv", "import-opencv",
	 [](const case_files &f) { return std::vector<std::string>{f.path("notes.jpg")}; }, same, 1,
	 "notes\\.jpg: (cannot be opened as an OpenCV file|not an OpenCV file)"},
	{"import_p_not_positive", "import-opencv",
	 [](const case_files &f) {
		 // With k1 = -2 OpenCV's radial factor 1 + k1 r² turns negative inside the image: the
		 // corner is 400 px from the centre, so r = 400 / 530 = 0.755 and the factor is about
		 // -0.14.
		 return std::vector<std::string>{opencv_file(f.path("fisheye.yml"), true, -2)};
	 },
	 wide_limits, 1,
	 "P\\(r\\) is -?[0-9.e-]+ at r = .*not positive over the image; nothing written"},
	{"import_far_from_opencv", "import-opencv",
	 [](const case_files &f) {
		 return std::vector<std::string>{
			 opencv_file(f.path("decentred.yml"), true, decentred)};
	 },
	 wide_limits, 1,
	 "the fit deviates from OpenCV's model by [0-9.]+ px RMS over 640x480 \\(largest [0-9.]+ "
	 "px\\), more than 1\\.000 px: the library's radial model cannot follow this calibration; "
	 "--force takes it anyway; nothing written"},
	/* OpenCV's model folds over inside the image (k1 = -3): no P follows it. */
	{"import_fit_does_not_converge", "import-opencv",
	 [](const case_files &f) {
		 // Here r (1 - 3 r²) is largest at r = 1/3, about 177 px from the centre, and falls again
		 // beyond it.
		 return std::vector<std::string>{opencv_file(f.path("folded.yml"), true, -3)};
	 },
	 wide_limits, 1, "the fit does not converge \\(200 evaluations of the solver\\)"},
};

class bad_input : public ::testing::TestWithParam<bad_case> {
protected:
	// Skipping here keeps the test body from running, so bodies can index the photos without
	// checking.
	void SetUp() override
	{
		files_.photos = sample_photos();
		if (files_.photos.size() < 4)
			GTEST_SKIP() << "OpenCV's sample photos are not in " LC_OPENCV_SAMPLES_DIR
					" (Debian's opencv-doc)";
	}
	case_files files_;
};

std::string file_text(const std::string &path)
{
	g_autofree char *data = nullptr;
	gsize size = 0;
	if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
		return "";
	return std::string(data, size);
}

void make_files(case_files &f)
{
	const cv::Mat photo = cv::imread(f.photo(0), cv::IMREAD_GRAYSCALE);
	cv::Mat small;
	cv::resize(photo, small, cv::Size(320, 240));
	ASSERT_TRUE(cv::imwrite(f.path("small.png"), small));
	ASSERT_TRUE(cv::imwrite(f.path("blank.png"), cv::Mat(480, 640, CV_8U, cv::Scalar(128))));
	ASSERT_TRUE(cv::imwrite(f.path("again.jpg"), photo));
	ASSERT_TRUE(cv::imwrite(f.path("third.jpg"), photo));
	ASSERT_TRUE(g_file_set_contents(f.path("notes.jpg").c_str(), "not a photo\n", -1, nullptr));
	const std::string jpeg = file_text(f.photo(0));
	ASSERT_GT(jpeg.size(), 1000u);
	const struct {
		const char *name;
		std::string data;
	} files[] = {
		{"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
		{"bomb.png", png_declaring(16000, 16000)},
		{"wide.png", png_declaring(40000, 64)},
		{"large.png", png_declaring(8192, 4096)},
	};
	for (const auto &file : files)
		ASSERT_TRUE(g_file_set_contents(f.path(file.name).c_str(), file.data.data(),
						gssize(file.data.size()), nullptr));
}

TEST_P(bad_input, is_refused_in_one_line_and_writes_nothing)
{
	const bad_case &c = GetParam();
	// Kept after the edit, as it is both what the root starts with and what must be found there at
	// the end.
	const std::string config = c.config(sample_config);
	tool_root root(config);
	files_.dir = root.path();
	// The order matters: the directory first, then the files in it, then args, whose paths the
	// tool will open.
	make_files(files_);

	const tool_result r = root.run(c.command, c.args(files_));
	EXPECT_EQ(r.status, c.status) << r.err;
	EXPECT_TRUE(g_regex_match_simple(c.message, r.err.c_str(), G_REGEX_DOTALL,
					 static_cast<GRegexMatchFlags>(0)))
		<< r.err;
	// A refused run prints nothing on standard output, so a program reading it never gets half a
	// result.
	EXPECT_EQ(r.out, "");
	/* The tool's own lines only: nothing from OpenCV's log. */
	for (const std::string &line : lines_of_text(r.err))
		EXPECT_TRUE(g_str_has_prefix(line.c_str(), "lens-correction-tool: ")) << line;
	// Compares the whole text, so rewriting the same values in another layout would also fail.
	EXPECT_EQ(root.read(temp_root::config_file), config);
}

INSTANTIATE_TEST_SUITE_P(cases, bad_input, ::testing::ValuesIn(cases),
			 [](const auto &p) { return std::string(p.param.name); });

// Reuses the photos and the skip of bad_input. Its tests are TEST_F and have no parameter, so they
// must not call GetParam.
class calibration_outputs : public bad_input {};

TEST_F(calibration_outputs, a_left_out_photo_is_named_and_the_rest_calibrate)
{
	tool_root root(sample_config);
	files_.dir = root.path();
	make_files(files_);
	// The blank image goes first, so being left out must not upset the handling of the photos
	// after it.
	std::vector<std::string> args = {"--board", "9x6", files_.path("blank.png")};
	args.insert(args.end(), files_.photos.begin(), files_.photos.end());
	const tool_result r = root.run("calibrate", args);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_NE(r.err.find("blank.png: no board of 9x6 inner corners found; left out"),
		  std::string::npos)
		<< r.err;
	EXPECT_NE(root.read(temp_root::config_file), sample_config);
}

TEST_F(calibration_outputs, dry_run_writes_nothing_and_the_report_is_a_sheet)
{
	tool_root root(sample_config);
	const std::string report = root.path() + "/report.png";
	std::vector<std::string> args = {"--board", "9x6",	"--dry-run",
					 "--json",  "--report", report};
	args.insert(args.end(), files_.photos.begin(), files_.photos.end());
	const tool_result r = root.run("calibrate", args);
	// Fatal, because the output and the report mean nothing after a failed run.
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(root.read(temp_root::config_file), sample_config);
	EXPECT_TRUE(g_str_has_prefix(r.out.c_str(), "{\"board\":{\"cols\":9,\"rows\":6}")) << r.out;
	EXPECT_NE(r.out.find("\"written\":false}"), std::string::npos) << r.out;
	/* Two rows (worst, best) of the photo and its correction, each under
	 * a label. */
	const cv::Mat sheet = cv::imread(report);
	// Photo and correction stand side by side, so the sheet is 1280 wide. The labels add to the
	// height, hence more than 960. An unreadable report gives an empty image and fails here.
	EXPECT_EQ(sheet.cols, 2 * 640);
	EXPECT_GT(sheet.rows, 2 * 480);
}

/* A copy of a JPEG with an Exif rotation tag (orientation 6: turned a
 * quarter) right after its start marker, as a phone or a viewer writes it. */
std::string with_rotation_tag(const std::string &from, const std::string &to)
{
	gchar *data = nullptr;
	gsize size = 0;
	EXPECT_TRUE(g_file_get_contents(from.c_str(), &data, &size, nullptr));
	// Built with the size, because a JPEG contains zero bytes that would end a plain C string.
	std::string jpeg(data, size);
	g_free(data);
	static const unsigned char app1[] = {
		0xff, 0xe1, 0x00, 0x22, 'E',  'x',  'i',  'f',	0, 0, /* segment, length 34 */
		'I',  'I',  0x2a, 0x00, 0x08, 0x00, 0x00, 0x00,	      /* TIFF header */
		0x01, 0x00,					      /* one entry */
		0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,	      /* orientation, SHORT */
		0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};      /* 6; no next IFD */
	// Offset 2 is just behind the two-byte start marker. The array has 36 bytes: 2 of segment
	// marker and the 34 that its length field counts, itself included.
	jpeg.insert(2, reinterpret_cast<const char *>(app1), sizeof app1);
	EXPECT_TRUE(g_file_set_contents(to.c_str(), jpeg.data(), gssize(jpeg.size()), nullptr));
	return to;
}

/* The table works on the sensor's frame, so a rotation tag must not turn
 * one photo against the others. */
TEST_F(calibration_outputs, a_rotation_tag_does_not_turn_the_photo)
{
	tool_root root(sample_config);
	std::vector<std::string> args = {
		"--board", "9x6", "--dry-run",
		with_rotation_tag(files_.photo(0), root.path() + "/tagged.jpg")};
	// Adds the second to fourth photos, so the tagged one stands in for the first and four go in.
	args.insert(args.end(), files_.photos.begin() + 1, files_.photos.begin() + 4);
	const tool_result r = root.run("calibrate", args);
	EXPECT_EQ(r.status, 0) << r.err;
	// If the tag were applied, that photo would be read as 480x640 beside others of 640x480 and
	// refused for its size.
	EXPECT_EQ(r.err.find("must all be of one size"), std::string::npos) << r.err;
}

/* --force writes what the deviation refuses, and says so. */
TEST(import_forced, writes_a_fit_far_from_opencv_and_warns)
{
	const std::string config = wide_limits(sample_config);
	tool_root root(config);
	const tool_result r =
		root.run("import-opencv",
			 {"--force", opencv_file(root.path() + "/decentred.yml", true, decentred)});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(g_regex_match_simple(
		"lens-correction-tool: warning: the fit deviates from OpenCV's model by [0-9.]+ px "
		"RMS over 640x480 \\(largest [0-9.]+ px\\), more than 1\\.000 px: the library's "
		"radial model cannot follow this calibration; taken as --force asks\n",
		r.err.c_str(), static_cast<GRegexCompileFlags>(0),
		static_cast<GRegexMatchFlags>(0)))
		<< r.err;
	EXPECT_TRUE(g_str_has_prefix(r.out.c_str(), "deviation from OpenCV's model over 640x480: "))
		<< r.out;
	EXPECT_NE(root.read(temp_root::config_file), config);
}

} /* namespace */
} /* namespace lc_test */
