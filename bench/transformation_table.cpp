/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The hardware table of a full image, per call and per grid point. */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_camera.h"
#include "lens_correction.h"

namespace {

// Times the exported table function for two image sizes, each in modes 0 and 2. The camera and the
// buffer are set up before the loop and reused by each iteration, so only the call itself is
// measured.
void transformation_table(benchmark::State &state)
{
	const auto width = static_cast<uint32_t>(state.range(0));
	const auto height = static_cast<uint32_t>(state.range(1));
	const auto mode = static_cast<int32_t>(state.range(2));
	bench_camera_set(width, height, mode);
	const size_t points = bench_grid_points(width, height);
	// The function is given no buffer size, so the table must hold 8 bytes for every grid point:
	// 2135 * 8 = 17080 at 1920 x 1080.
	std::vector<uint8_t> table(points * 8);
	int32_t edges[4] = {};

	for (auto _ : state) {
		const int result = lens_correction_calculate_transformation_table(
			table.data(), &edges[0], &edges[1], &edges[2], &edges[3]);
		benchmark::DoNotOptimize(result);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
	state.counters["per_point"] = benchmark::Counter(
		static_cast<double>(points),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	bench_camera_clear();
}

BENCHMARK(transformation_table)
	->ArgNames({"width", "height", "mode"})
	->Args({1920, 1080, 0})
	->Args({1920, 1080, 2})
	->Args({3840, 2160, 0})
	->Args({3840, 2160, 2});

} /* namespace */
