/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The corrected picture of preview, per output pixel, beside a plain copy
 * of the same image: 3840 x 2160 RGB, the benchmark camera's barrel lens.
 */
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "bench_camera.h"
#include "common/image.h"
#include "common/table_format.h"
#include "common/test_chart.h"
#include "common/warp.h"
#include "lens_correction.h"

using namespace lct;

namespace {

// Measures warp_image per output pixel, with a memcpy of an equally large image as the reference.
// preview_warp lets the library build its table, decodes that into a grid and then times the warp
// alone. Both benchmarks report through set_per_pixel, so their counters compare directly.
constexpr uint32_t width = 3840;
constexpr uint32_t height = 2160;

void set_per_pixel(benchmark::State &state)
{
	const double pixels = double{width} * height;
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
	// Inverting the rate turns pixels per second into seconds per pixel.
	state.counters["per_pixel"] =
		benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
						   benchmark::Counter::kInvert);
}

void preview_warp(benchmark::State &state)
{
	const auto channels = static_cast<uint32_t>(state.range(0));
	bench_camera_set(width, height, 0);
	const uint32_t cols = table_points(width);
	const uint32_t rows = table_points(height);
	std::vector<uint8_t> table(size_t{cols} * rows * table_entry_size);
	int32_t edges[4] = {};
	lens_correction_calculate_transformation_table(table.data(), &edges[0], &edges[1],
						       &edges[2], &edges[3]);
	bench_camera_clear();
	// The 4 must equal the hw_frac_bits that bench_camera_set stores, or the decoded coordinates
	// are scaled wrongly. The camera can be cleared before this, as decoding takes all it needs as
	// arguments.
	const warp_grid grid = decode_table(table.data(), cols, rows, 4);

	image chart;
	image in;
	image out;
	if (!make_test_chart(width, height, chart) || !make_image(width, height, channels, in) ||
	    !make_image(width, height, channels, out)) {
		state.SkipWithError("out of memory");
		return;
	}
	// Picks the source byte from a chart of 3 bytes per pixel. With one channel, byte 5 is pixel 5
	// and reads chart byte 15, the first of that pixel; with three channels the index comes out
	// unchanged.
	for (size_t i = 0; i < in.pixels.size(); i++)
		in.pixels[i] = chart.pixels[i / channels * 3 + i % channels % 3];

	for (auto _ : state) {
		warp_image(grid, in, out);
		benchmark::ClobberMemory();
	}
	set_per_pixel(state);
}

void plain_copy(benchmark::State &state)
{
	const auto channels = static_cast<uint32_t>(state.range(0));
	image in;
	image out;
	if (!make_image(width, height, channels, in) || !make_image(width, height, channels, out)) {
		state.SkipWithError("out of memory");
		return;
	}
	// The product wraps modulo 256, so the bytes run through all 256 values before repeating.
	for (size_t i = 0; i < in.pixels.size(); i++)
		in.pixels[i] = static_cast<uint8_t>(i * 7);

	for (auto _ : state) {
		memcpy(out.pixels.data(), in.pixels.data(), in.pixels.size());
		benchmark::ClobberMemory();
	}
	set_per_pixel(state);
}

BENCHMARK(preview_warp)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_copy)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} /* namespace */
