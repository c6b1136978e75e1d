/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The tuning page's picture: the server's render of a 1280 x 720 picture
 * of the benchmark camera (1920 x 1080, its barrel lens) beside OpenCV's
 * remap of the same image with maps it precomputed (INTER_LINEAR, one
 * thread), in one run. The render is the server's: the corrected picture
 * at the camera pixels nearest those shown, in the threads the server
 * gives a picture; its PNG encoding is timed on its own. The maps send each
 * output pixel to the source the server's render samples there, so both
 * do the same work.
 */
#include <benchmark/benchmark.h>
#include <glib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

#include "bench_camera.h"
#include "camera_view.h"
#include "common/image.h"
#include "common/picked_pixels.h"
#include "common/table_format.h"
#include "common/test_chart.h"
#include "common/warp.h"
#include "lens_correction.h"
#include "preview.h"

namespace {

constexpr uint32_t camera_width = 1920;
constexpr uint32_t camera_height = 1080;
constexpr uint32_t shown_width = 1280;
constexpr uint32_t shown_height = 720;

/* The threads the server gives one picture (web_app.cpp). */
unsigned server_threads()
{
	const unsigned n = g_get_num_processors();
	return std::clamp(n, 1u, 8u);
}

struct scene {
	lcw::camera_view view;
	lct::image chart;
	cv::Mat source;
	cv::Mat map_x;
	cv::Mat map_y;
	/* The same as OpenCV's fast fixed-point maps, made once, outside any
	 * timing: what remap is given. */
	cv::Mat map1;
	cv::Mat map2;
};

const scene &the_scene()
{
	static const scene s = [] {
		scene sc;
		bench_camera_set(camera_width, camera_height, 1);
		lcw::camera_view &v = sc.view;
		v.width = camera_width;
		v.height = camera_height;
		v.hw_frac_bits = 4;
		v.cols = lct::table_points(camera_width);
		v.rows = lct::table_points(camera_height);
		v.table.assign(size_t{v.cols} * v.rows * lct::table_entry_size, 0);
		int32_t edges[4];
		lens_correction_calculate_transformation_table(v.table.data(), &edges[0], &edges[1],
							       &edges[2], &edges[3]);
		bench_camera_clear();
		v.grid = lct::decode_table(v.table.data(), v.cols, v.rows, v.hw_frac_bits);
		lct::make_test_chart(camera_width, camera_height, sc.chart);
		sc.source = cv::Mat(static_cast<int>(camera_height), static_cast<int>(camera_width),
				    CV_8UC3, sc.chart.pixels.data());
		/* The source of each shown pixel, as the render samples it. */
		const std::vector<uint32_t> cols = lct::nearest_pixels(camera_width, shown_width);
		const std::vector<uint32_t> rows = lct::nearest_pixels(camera_height, shown_height);
		sc.map_x.create(static_cast<int>(shown_height), static_cast<int>(shown_width),
				CV_32FC1);
		sc.map_y.create(static_cast<int>(shown_height), static_cast<int>(shown_width),
				CV_32FC1);
		const double unit = 1.0 / (1 << (v.hw_frac_bits + 10));
		for (uint32_t r = 0; r < shown_height; r++) {
			const uint32_t y = rows[r];
			const uint32_t gy = y >> 5;
			const int32_t fy = static_cast<int32_t>(y & 31);
			for (uint32_t c = 0; c < shown_width; c++) {
				const uint32_t x = cols[c];
				const uint32_t gx = x >> 5;
				const int32_t fx = static_cast<int32_t>(x & 31);
				const size_t i = size_t{gy} * v.grid.cols + gx;
				auto mix = [&](const std::vector<int32_t> &g) {
					const int32_t left =
						g[i] * (32 - fy) + g[i + v.grid.cols] * fy;
					const int32_t right =
						g[i + 1] * (32 - fy) + g[i + 1 + v.grid.cols] * fy;
					return (left * (32 - fx) + right * fx) * unit;
				};
				sc.map_x.at<float>(static_cast<int>(r), static_cast<int>(c)) =
					static_cast<float>(mix(v.grid.x));
				sc.map_y.at<float>(static_cast<int>(r), static_cast<int>(c)) =
					static_cast<float>(mix(v.grid.y));
			}
		}
		cv::convertMaps(sc.map_x, sc.map_y, sc.map1, sc.map2, CV_16SC2);
		return sc;
	}();
	return s;
}

const lcw::preview_request shown{shown_width, shown_height, lcw::preview_view::corrected, false};

void BM_ServerRender1280x720(benchmark::State &state)
{
	const scene &s = the_scene();
	lct::image out;
	std::string error;
	for (auto _ : state) {
		if (!lcw::render_picture(s.view, s.chart, shown, server_threads(), out, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(out.pixels.data());
	}
	state.counters["threads"] = server_threads();
}
BENCHMARK(BM_ServerRender1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The same in one thread, for the cost per pixel. */
void BM_ServerRender1280x720OneThread(benchmark::State &state)
{
	const scene &s = the_scene();
	lct::image out;
	std::string error;
	for (auto _ : state)
		lcw::render_picture(s.view, s.chart, shown, 1, out, error);
}
BENCHMARK(BM_ServerRender1280x720OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVRemap1280x720(benchmark::State &state)
{
	const scene &s = the_scene();
	cv::setNumThreads(1);
	cv::Mat out;
	for (auto _ : state) {
		cv::remap(s.source, out, s.map1, s.map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(BM_OpenCVRemap1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Both in turn, each iteration: the ratio render / remap (at most 1). */
void BM_ServerRenderOverRemap(benchmark::State &state)
{
	const scene &s = the_scene();
	cv::setNumThreads(1);
	cv::Mat remapped;
	lct::image out;
	std::string error;
	double render = 0;
	double remap = 0;
	for (auto _ : state) {
		const gint64 t0 = g_get_monotonic_time();
		lcw::render_picture(s.view, s.chart, shown, server_threads(), out, error);
		const gint64 t1 = g_get_monotonic_time();
		cv::remap(s.source, remapped, s.map1, s.map2, cv::INTER_LINEAR,
			  cv::BORDER_CONSTANT);
		const gint64 t2 = g_get_monotonic_time();
		render += static_cast<double>(t1 - t0);
		remap += static_cast<double>(t2 - t1);
	}
	state.counters["render_ms"] = render / 1000 / static_cast<double>(state.iterations());
	state.counters["remap_ms"] = remap / 1000 / static_cast<double>(state.iterations());
	state.counters["ratio"] = remap > 0 ? render / remap : 0;
}
BENCHMARK(BM_ServerRenderOverRemap)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The PNG the server sends of that picture. */
void BM_ServerPreviewPng1280x720(benchmark::State &state)
{
	const scene &s = the_scene();
	std::vector<uint8_t> png;
	std::string error;
	for (auto _ : state) {
		if (!lcw::render_preview(s.view, s.chart, shown, server_threads(), png, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(png.data());
	}
	state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_ServerPreviewPng1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

} /* namespace */
