/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * OpenCV's undistortion map of the benchmark camera, evaluated at the
 * table's grid points only and packed into the same entries: the map of a
 * (cols x rows) image whose new camera matrix puts output pixel (u, v) at
 * the image point (32 u, 32 v). The lens (1.0, 0, -0.1, 0) is OpenCV's
 * k1 = -0.1 with the normalisation radius as focal length; with this lens
 * the library's corner factor never applies, so both give the same model.
 * One thread, as the library's table.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <vector>

#include "bench_camera.h"
#include "lens_correction.h"

namespace {

void pack_entries(const cv::Mat &map_x, const cv::Mat &map_y, uint8_t *table, int hw_frac_bits)
{
	for (int row = 0; row < map_x.rows; row++) {
		const float *xs = map_x.ptr<float>(row);
		const float *ys = map_y.ptr<float>(row);
		uint8_t *entry = table + static_cast<size_t>(row) * map_x.cols * 8;
		for (int col = 0; col < map_x.cols; col++, entry += 8) {
			const auto x = static_cast<uint32_t>(static_cast<int32_t>(floorf(xs[col])));
			const auto y = static_cast<uint32_t>(static_cast<int32_t>(floorf(ys[col])));
			uint32_t w[2];
			memcpy(w, entry, sizeof(w));
			w[0] = (w[0] & ~0x3ffffu) | ((x << hw_frac_bits) & 0x3ffffu);
			w[1] = (w[1] & ~0x3ffffu) | ((y << hw_frac_bits) & 0x3ffffu);
			memcpy(entry, w, sizeof(w));
		}
	}
}

void opencv_grid_map(benchmark::State &state)
{
	const auto width = static_cast<uint32_t>(state.range(0));
	const auto height = static_cast<uint32_t>(state.range(1));
	const int cols = static_cast<int>((width + 31) / 32 + 1);
	const int rows = static_cast<int>((height + 31) / 32 + 1);
	const double radius = (width < height ? width : height) / 2.0;
	const double axis_x = width / 2.0;
	const double axis_y = height / 2.0;

	const cv::Matx33d camera(radius, 0, axis_x, 0, radius, axis_y, 0, 0, 1);
	const cv::Matx33d grid(radius / 32, 0, axis_x / 32, 0, radius / 32, axis_y / 32, 0, 0, 1);
	const cv::Vec<double, 5> distortion(-0.1, 0, 0, 0, 0);
	cv::Mat map_x(rows, cols, CV_32FC1);
	cv::Mat map_y(rows, cols, CV_32FC1);
	std::vector<uint8_t> table(static_cast<size_t>(rows) * cols * 8);

	const int threads = cv::getNumThreads();
	cv::setNumThreads(1);
	for (auto _ : state) {
		cv::initUndistortRectifyMap(camera, distortion, cv::noArray(), grid,
					    cv::Size(cols, rows), CV_32FC1, map_x, map_y);
		pack_entries(map_x, map_y, table.data(), 4);
		benchmark::ClobberMemory();
	}
	cv::setNumThreads(threads);

	/* How many entries differ from the library's own table: rounding
	 * apart, the two evaluate the same model. */
	bench_camera_set(width, height, 0);
	std::vector<uint8_t> library(table.size());
	lens_correction_calculate_transformation_table(library.data(), nullptr, nullptr, nullptr,
						       nullptr);
	bench_camera_clear();
	size_t differing = 0;
	for (size_t i = 0; i < table.size(); i += 8)
		differing += memcmp(&table[i], &library[i], 8) != 0;
	state.counters["differing"] = static_cast<double>(differing);

	const size_t points = bench_grid_points(width, height);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
	state.counters["per_point"] = benchmark::Counter(
		static_cast<double>(points),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(opencv_grid_map)->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});

} /* namespace */
