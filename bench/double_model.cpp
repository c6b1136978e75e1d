/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The baseline: the same lens model over the same grid in plain double
 * precision, each point evaluated by itself and packed into the same
 * entry format, as a floating-point implementation would do it.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "bench_camera.h"

namespace {

// Evaluates the lens polynomial for each grid point and stores the result in 8-byte table entries.
// double_table sets up the camera and the buffer once, then times fill_table, which walks the grid
// row by row and passes each point through map_point and write_entry. Point (0, 0) has to come
// first, since its polynomial value yields the corner factor for the points after it.
struct double_camera {
	double c[4];
	double scale;
	double axis_x;
	double axis_y;
	double radius;
	int hw_frac_bits;
};

struct source {
	int32_t x;
	int32_t y;
};

source map_point(const double_camera &cam, double corner, int32_t x, int32_t y)
{
	const double dx = (x - cam.axis_x) * cam.scale;
	const double dy = (y - cam.axis_y) * cam.scale;
	const double nx = dx / cam.radius;
	const double ny = dy / cam.radius;
	const double r = sqrt(nx * nx + ny * ny);
	double p = cam.c[0] + cam.c[1] * r + cam.c[2] * r * r + cam.c[3] * r * r * r;
	// A zero P would collapse the point onto the axis, so it counts as 1, and a negative P loses
	// its sign.
	p = p == 0.0 ? 1.0 : fabs(p);
	// The corner factor applies only where it is below P. At 1920 x 1080, the point (0, 540) has r
	// = 960 / 540 = 1.78 and P = 0.684; the factor 1.71 is larger, so x becomes floor(960 - 960 *
	// 0.684) = 303.
	const double m = corner < p ? p * corner : p;
	return {static_cast<int32_t>(floor(cam.axis_x + dx * m)),
		static_cast<int32_t>(floor(cam.axis_y + dy * m))};
}

void write_entry(uint8_t *entry, source s, int hw)
{
	uint32_t w[2];
	memcpy(w, entry, sizeof(w));
	// Only the low 18 bits of each word are replaced; the upper 14 keep what the table held. With
	// 4 fraction bits, 303 is stored as 4848, and a negative coordinate as its two's complement
	// cut to 18 bits.
	w[0] = (w[0] & ~0x3ffffu) | ((static_cast<uint32_t>(s.x) << hw) & 0x3ffffu);
	w[1] = (w[1] & ~0x3ffffu) | ((static_cast<uint32_t>(s.y) << hw) & 0x3ffffu);
	memcpy(entry, w, sizeof(w));
}

void fill_table(const double_camera &cam, uint8_t *table, uint32_t width, uint32_t height)
{
	const uint32_t cols = (width + 31) / 32 + 1;
	const uint32_t rows = (height + 31) / 32 + 1;
	double corner = 1.0;

	for (uint32_t row = 0; row < rows; row++) {
		for (uint32_t col = 0; col < cols; col++) {
			const int32_t x = static_cast<int32_t>(col * 32);
			const int32_t y = static_cast<int32_t>(row * 32);
			if (x == 0 && y == 0) {
				/* the corner factor is 1/P at (0, 0) */
				const source s0 = map_point(cam, 1.0, 0, 0);
				write_entry(table, s0, cam.hw_frac_bits);
				const double nx = cam.axis_x * cam.scale / cam.radius;
				const double ny = cam.axis_y * cam.scale / cam.radius;
				const double r = sqrt(nx * nx + ny * ny);
				const double p = cam.c[0] + cam.c[1] * r + cam.c[2] * r * r +
						 cam.c[3] * r * r * r;
				// For 1920 x 1080, P at (0, 0) is 0.584, which gives a factor of 1.71.
				corner = 1.0 / (p == 0.0 ? 1.0 : fabs(p));
				continue;
			}
			write_entry(table + (static_cast<size_t>(row) * cols + col) * 8,
				    map_point(cam, corner, x, y), cam.hw_frac_bits);
		}
	}
}

void double_table(benchmark::State &state)
{
	const auto width = static_cast<uint32_t>(state.range(0));
	const auto height = static_cast<uint32_t>(state.range(1));
	const double_camera cam = {{1.0, 0.0, -0.1, 0.0},
				   1.0,
				   width / 2.0,
				   height / 2.0,
				   (width < height ? width : height) / 2.0,
				   4};
	const size_t points = bench_grid_points(width, height);
	std::vector<uint8_t> table(points * 8);

	for (auto _ : state) {
		fill_table(cam, table.data(), width, height);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
	// The inverted rate reads as seconds per grid point.
	state.counters["per_point"] = benchmark::Counter(
		static_cast<double>(points),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(double_table)->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});

} /* namespace */
