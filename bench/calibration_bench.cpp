/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate's work on OpenCV's 13 sample photos (corner finding and the
 * fit of the library's model) beside OpenCV's calibrateCamera pipeline on
 * the same photos: corner finding as OpenCV's calibration sample does it,
 * photo after photo, and then calibrateCamera; the fits alone as well.
 *
 * Then lens-correction-tool calibrate itself, as a process, its wall time
 * and peak memory (the child's ru_maxrss): on 10, 100 and 300 photos (the
 * samples over again), and with the right board beside a wrong one (its
 * squares counted instead of its inner corners) on the samples and on 13
 * photos of 5184 x 3944 rendered through a known lens.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "board_render.h"
#include "calibration/board_fit.h"
#include "calibration/chessboard_corners.h"
#include "calibration/lens_model.h"

extern char **environ;

using namespace lct;

namespace {

// Four benchmarks share one photo list and stop with an error when it holds fewer than three
// photos. The pipeline pair finds the corners inside the timed loop, the fit pair once before it,
// so the two pairs together show what the corner search costs. The library's side runs from
// find_board_corners through views_of to fit_board, OpenCV's from opencv_corners to
// opencv_calibration. cols and rows count the board's inner corners and apply to both sides.
constexpr int cols = 9;
constexpr int rows = 6;

std::vector<std::string> photos()
{
	std::vector<std::string> out;
	// The numbers run to 14 for 13 photos; one without a file is skipped. The result may therefore
	// be short or empty, and the callers check its size.
	for (int i = 1; i <= 14; i++) {
		g_autofree char *name = g_strdup_printf("left%02d.jpg", i);
		g_autofree char *path = g_build_filename(LC_OPENCV_SAMPLES_DIR, name, nullptr);
		if (g_file_test(path, G_FILE_TEST_EXISTS))
			out.push_back(path);
	}
	return out;
}

/* What calibrate fits with on the example camera: c2 to c4 and the axis. */
constexpr fit_terms terms{{false, true, true, true}, 16, true};

// The fit starts from an undistorted lens, with the axis at the image centre rounded down to a
// whole pixel: a width of 641 gives 320.
lens_model start_of(unsigned width, unsigned height)
{
	return {{1, 0, 0, 0},
		floor(width / 2.0),
		floor(height / 2.0),
		lens_radius_of(width, height)};
}

// Photos without a detected board are dropped, so there may be fewer views than photos.
std::vector<board_view> views_of(const photo_set &set)
{
	std::vector<board_view> views;
	for (const photo_corners &p : set.photos)
		if (p.found)
			views.push_back({p.path, p.corners});
	return views;
}

/* OpenCV's sample: each photo read, its corners found and refined. */
std::vector<std::vector<cv::Point2f>> opencv_corners(const std::vector<std::string> &paths,
						     cv::Size &size)
{
	std::vector<std::vector<cv::Point2f>> found;
	for (const std::string &p : paths) {
		const cv::Mat grey = cv::imread(p, cv::IMREAD_GRAYSCALE);
		// Each photo overwrites size, even one whose board is not found, so the caller gets the
		// size of the last photo. The calibration takes a single size, hence all photos must share
		// it.
		size = grey.size();
		std::vector<cv::Point2f> c;
		if (!cv::findChessboardCorners(grey, cv::Size(cols, rows), c,
					       cv::CALIB_CB_ADAPTIVE_THRESH |
						       cv::CALIB_CB_NORMALIZE_IMAGE |
						       cv::CALIB_CB_FAST_CHECK))
			continue;
		// Refines c in place. The window is given as half its side, so 11 searches 23 x 23 pixels,
		// and (-1, -1) means no excluded zone in the middle. It stops after 30 rounds or once a
		// corner moves less than 0.01 pixels.
		cv::cornerSubPix(grey, c, cv::Size(11, 11), cv::Size(-1, -1),
				 cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT,
						  30, 0.01));
		found.push_back(c);
	}
	return found;
}

double opencv_calibration(const std::vector<std::vector<cv::Point2f>> &corners, cv::Size size)
{
	std::vector<cv::Point3f> board;
	// The 54 board points must follow the order of the detected corners, row by row with i running
	// fastest. One square is the unit of length, which scales the camera positions but not the
	// reprojection error.
	for (int j = 0; j < rows; j++)
		for (int i = 0; i < cols; i++)
			board.push_back({float(i), float(j), 0.0f});
	// calibrateCamera wants one list of board points per view, so the same board is repeated.
	const std::vector<std::vector<cv::Point3f>> objects(corners.size(), board);
	cv::Mat k;
	cv::Mat d;
	std::vector<cv::Mat> r;
	std::vector<cv::Mat> t;
	return cv::calibrateCamera(objects, corners, size, k, d, r, t);
}

void calibrate_pipeline(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	for (auto _ : state) {
		photo_set set;
		board_fit fit;
		std::string error;
		if (!find_board_corners(paths, {cols, rows}, set, error) ||
		    !fit_board(views_of(set), cols, rows, set.width, set.height,
			       start_of(set.width, set.height), terms, fit, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(fit.rms_after_all);
	}
}

void opencv_pipeline(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	for (auto _ : state) {
		cv::Size size;
		const auto corners = opencv_corners(paths, size);
		benchmark::DoNotOptimize(opencv_calibration(corners, size));
	}
}

void calibrate_fit(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	photo_set set;
	std::string error;
	if (!find_board_corners(paths, {cols, rows}, set, error)) {
		state.SkipWithError(error.c_str());
		return;
	}
	const std::vector<board_view> views = views_of(set);
	for (auto _ : state) {
		board_fit fit;
		if (!fit_board(views, cols, rows, set.width, set.height,
			       start_of(set.width, set.height), terms, fit, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(fit.rms_after_all);
	}
}

void opencv_fit(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	cv::Size size;
	const auto corners = opencv_corners(paths, size);
	for (auto _ : state)
		benchmark::DoNotOptimize(opencv_calibration(corners, size));
}

} /* namespace */

namespace {

/* lens-correction-tool run to its end. */
struct tool_run {
	double seconds;
	double peak_mib; /* its largest resident set */
	int status;	 /* exit status, -1 when it did not exit */
};

tool_run run_tool(const std::vector<std::string> &args)
{
	std::vector<std::string> all = {LC_TOOL, "--root", LC_EXAMPLE_ROOT};
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : all)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	/* No system bus of the machine: the library's queries fail at once. */
	std::vector<std::string> env_text = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
	for (char **e = environ; *e; e++)
		if (!g_str_has_prefix(*e, "DBUS_SYSTEM_BUS_ADDRESS="))
			env_text.push_back(*e);
	std::vector<char *> envp;
	for (std::string &e : env_text)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	pid_t pid = 0;
	const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0)
		return {0, 0, -1};
	int status = 0;
	rusage usage{};
	wait4(pid, &status, 0, &usage);
	clock_gettime(CLOCK_MONOTONIC, &end);
	return {double(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9,
		usage.ru_maxrss / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

/* Photos written to a directory of their own for this run. */
struct photo_dir {
	std::string path;
	std::vector<std::string> photos;

	photo_dir()
	{
		g_autofree char *dir = g_dir_make_tmp("lc-calibration-bench-XXXXXX", nullptr);
		path = dir ? dir : "";
	}
	~photo_dir()
	{
		for (const std::string &p : photos)
			g_unlink(p.c_str());
		g_rmdir(path.c_str());
	}
	photo_dir(const photo_dir &) = delete;
	photo_dir &operator=(const photo_dir &) = delete;
};

/*
 * 13 photos of a board of 11 x 8 inner corners, 5184 x 3944 as a
 * 20-megapixel camera takes them: rendered through a barrel lens at a quarter
 * of that size and enlarged, which is as sharp as a real photo of it is.
 */
const photo_dir &large_photos()
{
	static photo_dir dir;
	if (!dir.photos.empty() || dir.path.empty())
		return dir;
	constexpr unsigned width = 5184;
	constexpr unsigned height = 3944;
	constexpr int quarter = 4;
	const lens_model lens{{1.0, 0.01, -0.09, 0.012},
			      width / 2.0 / quarter + 3,
			      height / 2.0 / quarter - 2,
			      lens_radius_of(width / quarter, height / quarter)};
	constexpr lc_test::board_pose poses[] = {
		{25, 0, 2, 0.5, 0.5, 11},     {-25, 0, -3, 0.5, 0.5, 11},
		{0, 25, 4, 0.5, 0.5, 11},     {0, -25, -2, 0.5, 0.5, 11},
		{-25, 25, 8, 0.3, 0.3, 21},   {25, -25, -8, 0.7, 0.3, 21},
		{-25, -25, -6, 0.3, 0.7, 21}, {25, 25, 6, 0.7, 0.7, 21},
		{20, 20, 30, 0.5, 0.5, 13},   {-20, -20, -30, 0.5, 0.5, 13},
		{10, 10, 0, 0.5, 0.5, 14},    {-10, 10, 5, 0.5, 0.5, 14},
		{10, -10, -5, 0.5, 0.5, 14},
	};
	for (size_t i = 0; i < std::size(poses); i++) {
		const cv::Mat small = lc_test::render_board(
			lens,
			lc_test::pose_homography(poses[i], 11, 8, width / quarter, height / quarter,
						 1000.0 * width / quarter / 1280),
			11, 8, width / quarter, height / quarter);
		cv::Mat large;
		cv::resize(small, large, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
		g_autofree char *name = g_strdup_printf("%s/board%02zu.jpg", dir.path.c_str(), i);
		cv::imwrite(name, large, {cv::IMWRITE_JPEG_QUALITY, 92});
		dir.photos.push_back(name);
	}
	return dir;
}

/* calibrate on the samples over and over: time and memory by the number
 * of photos. */
void calibrate_photos(benchmark::State &state)
{
	const std::vector<std::string> samples = photos();
	if (samples.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	std::vector<std::string> args = {"calibrate", "--dry-run", "--board", "9x6"};
	for (int64_t i = 0; i < state.range(0); i++)
		args.push_back(samples[i % samples.size()]);
	double peak = 0;
	for (auto _ : state) {
		const tool_run r = run_tool(args);
		if (r.status != 0) {
			state.SkipWithError("calibrate failed");
			return;
		}
		state.SetIterationTime(r.seconds);
		peak = std::max(peak, r.peak_mib);
	}
	state.counters["peak_MiB"] = peak;
}

/* The same photos with the right board and with its squares counted: how
 * soon the wrong one is answered. */
void wrong_board_answer(benchmark::State &state, const std::vector<std::string> &photos,
			const char *right, const char *wrong)
{
	if (photos.size() < 3) {
		state.SkipWithError("no photos (OpenCV's samples are in opencv-doc)");
		return;
	}
	std::vector<std::string> args = {"calibrate", "--dry-run", "--board", right};
	args.insert(args.end(), photos.begin(), photos.end());
	double right_s = 0;
	double wrong_s = 0;
	double peak = 0;
	for (auto _ : state) {
		args[3] = right;
		const tool_run r = run_tool(args);
		args[3] = wrong;
		const tool_run w = run_tool(args);
		if (r.status != 0 || w.status != 1) {
			state.SkipWithError("calibrate did not answer as it should");
			return;
		}
		right_s += r.seconds;
		wrong_s += w.seconds;
		peak = std::max({peak, r.peak_mib, w.peak_mib});
		state.SetIterationTime(w.seconds);
	}
	state.counters["right_s"] = right_s / state.iterations();
	state.counters["wrong_s"] = wrong_s / state.iterations();
	state.counters["wrong_over_right"] = wrong_s / right_s;
	state.counters["peak_MiB"] = peak;
}

void wrong_board_samples(benchmark::State &state)
{
	std::vector<std::string> p = photos();
	p.resize(std::min<size_t>(p.size(), state.range(0)));
	wrong_board_answer(state, p, "9x6", "10x7");
}

void wrong_board_large(benchmark::State &state)
{
	std::vector<std::string> p = large_photos().photos;
	p.resize(std::min<size_t>(p.size(), state.range(0)));
	wrong_board_answer(state, p, "11x8", "12x9");
}

/* The same with a photo of no board first: the first photos do not agree
 * on a board, so every photo is searched in full. */
void wrong_board_large_after_blank(benchmark::State &state)
{
	static photo_dir blank;
	if (blank.photos.empty() && !blank.path.empty()) {
		const std::string name = blank.path + "/blank.jpg";
		cv::imwrite(name, cv::Mat(3944, 5184, CV_8U, cv::Scalar(110)),
			    {cv::IMWRITE_JPEG_QUALITY, 92});
		blank.photos.push_back(name);
	}
	std::vector<std::string> p = large_photos().photos;
	p.resize(std::min<size_t>(p.size(), state.range(0)));
	p.insert(p.begin(), blank.photos.begin(), blank.photos.end());
	wrong_board_answer(state, p, "11x8", "12x9");
}

} /* namespace */

BENCHMARK(calibrate_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencv_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(calibrate_fit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencv_fit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(calibrate_photos)
	->Arg(10)
	->Arg(100)
	->Arg(300)
	->Unit(benchmark::kMillisecond)
	->UseManualTime()
	->Iterations(1);
BENCHMARK(wrong_board_samples)->Arg(3)->Arg(13)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(wrong_board_large)
	->Arg(3)
	->Arg(13)
	->Unit(benchmark::kMillisecond)
	->UseManualTime()
	->Iterations(3);
/* Once each: a run searches every large photo in full, twice. */
BENCHMARK(wrong_board_large_after_blank)
	->Arg(3)
	->Arg(13)
	->Unit(benchmark::kMillisecond)
	->UseManualTime()
	->Iterations(1);
