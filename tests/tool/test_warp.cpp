/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The interpolation of preview: between grid points, and of the input. */
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "common/image.h"
#include "common/picked_pixels.h"
#include "common/table_format.h"
#include "common/warp.h"

using namespace lct;

namespace {

/* A grid whose source for grid point (gx, gy) is f(gx * 32, gy * 32), in
 * the table's fixed point. */
template <typename F> warp_grid grid_of(uint32_t width, uint32_t height, int32_t frac_bits, F f)
{
	warp_grid g;
	g.cols = table_points(width);
	g.rows = table_points(height);
	g.frac_bits = frac_bits;
	// Points are appended row by row, so point (c, r) is at index r * cols + c in both vectors.
	for (uint32_t r = 0; r < g.rows; r++) {
		for (uint32_t c = 0; c < g.cols; c++) {
			double sx = 0;
			double sy = 0;
			f(c * 32.0, r * 32.0, sx, sy);
			// Rounds to the nearest step of the fixed point instead of truncating: with 4 fraction
			// bits a source of 0.5 is stored as 8.
			g.x.push_back(static_cast<int32_t>(lround(sx * (1 << frac_bits))));
			g.y.push_back(static_cast<int32_t>(lround(sy * (1 << frac_bits))));
		}
	}
	return g;
}

image noise(uint32_t width, uint32_t height, uint32_t channels)
{
	image img;
	// EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
	// function that returns an image.
	EXPECT_TRUE(make_image(width, height, channels, img));
	// The fixed seed gives the same picture in every run, so a failure can be repeated. The
	// unsigned arithmetic wraps by definition, and the top byte is used because the low bits of
	// such a generator repeat quickly.
	uint32_t s = 7;
	for (uint8_t &p : img.pixels) {
		s = s * 1664525u + 1013904223u;
		p = static_cast<uint8_t>(s >> 24);
	}
	return img;
}

TEST(Warp, DecodesTheTableFields)
{
	/* 1000 and -3 with 4 fraction bits, and the largest and smallest. */
	const uint8_t table[] = {0x80, 0x3e, 0x00, 0xff, 0xd0, 0xff, 0xff, 0x00,
				 0xff, 0xff, 0xfd, 0x00, 0x00, 0x00, 0x02, 0xff};
	// Two columns and one row, four bytes a word. The bits above the 18-bit field disagree with
	// the sign on purpose: 16000 has 0xff as its top byte and -48 has 0x00, so a decoder that does
	// not mask them fails.
	const warp_grid g = decode_table(table, 2, 1, 4);
	EXPECT_EQ(g.x, (std::vector<int32_t>{16000, 131071}));
	EXPECT_EQ(g.y, (std::vector<int32_t>{-48, -131072}));
}

TEST(Warp, IdentityCopiesEveryChannelCount)
{
	for (uint32_t channels = 1; channels <= 4; channels++) {
		for (int32_t frac_bits : {0, 4, 9}) {
			SCOPED_TRACE(std::to_string(channels) + " channels, " +
				     std::to_string(frac_bits) + " fraction bits");
			// Neither 70 nor 33 is a multiple of 32, so the last grid cells reach past the
			// picture. Noise makes a misplaced pixel or swapped channel show up.
			const image in = noise(70, 33, channels);
			const warp_grid g = grid_of(70, 33, frac_bits,
						    [](double x, double y, double &sx, double &sy) {
							    sx = x;
							    sy = y;
						    });
			image out;
			ASSERT_TRUE(make_image(70, 33, channels, out));
			warp_image(g, in, out);
			EXPECT_TRUE(out.pixels == in.pixels);
		}
	}
}

TEST(Warp, HalfPixelShiftAveragesNeighbours)
{
	image in;
	ASSERT_TRUE(make_image(64, 8, 1, in));
	// The ramp rises by 4 a pixel and ends at 63 * 4 = 252, which still fits in a byte.
	for (uint32_t y = 0; y < 8; y++)
		for (uint32_t x = 0; x < 64; x++)
			in.row(y)[x] = static_cast<uint8_t>(x * 4);
	const warp_grid g = grid_of(64, 8, 4, [](double x, double y, double &sx, double &sy) {
		sx = x + 0.5;
		sy = y;
	});
	image out;
	ASSERT_TRUE(make_image(64, 8, 1, out));
	warp_image(g, in, out);
	// Between 4x and 4x + 4 the middle is 4x + 2. The last column has no right neighbour and is
	// checked separately: half of 252 is 126.
	for (uint32_t x = 0; x < 63; x++)
		EXPECT_EQ(out.row(3)[x], x * 4 + 2) << x;
	/* Half of the last pixel and half black beyond it. */
	EXPECT_EQ(out.row(3)[63], (63 * 4 + 1) / 2);
}

TEST(Warp, SourcesOutsideAreBlack)
{
	const image in = noise(40, 40, 3);
	const warp_grid g = grid_of(40, 40, 4, [](double x, double y, double &sx, double &sy) {
		sx = x - 20;
		sy = y + 20;
	});
	image out;
	ASSERT_TRUE(make_image(40, 40, 3, out));
	warp_image(g, in, out);
	for (uint32_t y = 0; y < 40; y++) {
		for (uint32_t x = 0; x < 40; x++) {
			// The source is (x - 20, y + 20), which lies in the 40 x 40 input only for x >= 20 and
			// y < 20. Output (20, 0), for instance, shows input (0, 20). The shifts are whole
			// pixels, so the values must match exactly.
			const bool inside = x >= 20 && y < 20;
			for (uint32_t c = 0; c < 3; c++) {
				const uint8_t expected =
					inside ? in.row(y + 20)[(x - 20) * 3 + c] : 0;
				ASSERT_EQ(out.row(y)[x * 3 + c], expected) << x << ", " << y;
			}
		}
	}
}

/*
 * The incremental interpolation along a row gives exactly the bilinear
 * mix of the four grid points, computed here directly for every pixel.
 */
TEST(Warp, IncrementalRowsEqualTheDirectMix)
{
	struct lens {
		const char *name;
		double k;
		int32_t frac_bits;
		uint32_t width, height;
	};
	// The fraction bits vary from 0 to 5 and some sides are not multiples of 32, to cover
	// different scales and partly used last cells.
	constexpr lens lenses[] = {
		{"barrel", -0.1, 4, 200, 130},
		{"pincushion", 0.08, 5, 97, 65},
		{"strong", -0.4, 0, 64, 64},
		{"outside", 0.6, 3, 150, 90},
	};
	for (const lens &l : lenses) {
		SCOPED_TRACE(l.name);
		const double cx = l.width / 2.0;
		const double cy = l.height / 2.0;
		const double norm = std::min(cx, cy);
		const warp_grid g = grid_of(
			l.width, l.height, l.frac_bits,
			[&](double x, double y, double &sx, double &sy) {
				const double r2 =
					((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (norm * norm);
				const double p = 1 + l.k * r2;
				// Rounded down to whole pixels before grid_of scales them, so fractions arise only
				// between grid points.
				sx = floor(cx + (x - cx) * p);
				sy = floor(cy + (y - cy) * p);
			});
		for (uint32_t y = 0; y < l.height; y++) {
			for (uint32_t x = 0; x < l.width; x++) {
				// Top left point of the cell holding the pixel. The mix also reads the next column
				// and the next row, so the grid needs a point beyond the last pixel in both
				// directions.
				const size_t i = (y / 32) * g.cols + x / 32;
				const int64_t fx = x % 32;
				const int64_t fy = y % 32;
				// The four weights add up to 32 * 32 = 1024, so dividing by 1024 and by the
				// fixed-point scale gives whole pixels. floor matters for negative sums: integer
				// division would turn a source just below 0 into 0, which is inside the picture.
				auto mix = [&](const std::vector<int32_t> &v) {
					const int64_t sum = v[i] * (32 - fx) * (32 - fy) +
							    v[i + 1] * fx * (32 - fy) +
							    v[i + g.cols] * (32 - fx) * fy +
							    v[i + g.cols + 1] * fx * fy;
					return static_cast<int32_t>(
						floor(static_cast<double>(sum) /
						      (1024.0 * (1 << l.frac_bits))));
				};
				int32_t sx = 0;
				int32_t sy = 0;
				warp_source(g, x, y, sx, sy);
				ASSERT_EQ(sx, mix(g.x)) << x << ", " << y;
				ASSERT_EQ(sy, mix(g.y)) << x << ", " << y;
			}
		}
	}
}

/* warp_image samples where warp_source says: a marked pixel lands there. */
TEST(Warp, ImageFollowsTheSources)
{
	// At the grid points tested the sources are whole pixels inside the input, for example x = 32
	// gives 10 + 24 = 34. No neighbour is mixed in, so the marked value 250 must arrive unchanged.
	const warp_grid g = grid_of(96, 64, 4, [](double x, double y, double &sx, double &sy) {
		sx = 10 + x * 0.75;
		sy = 5 + y * 0.75;
	});
	for (uint32_t y : {0u, 32u, 64u - 32u}) {
		for (uint32_t x : {0u, 32u, 64u}) {
			int32_t sx = 0;
			int32_t sy = 0;
			warp_source(g, x, y, sx, sy);
			// A new black input for each point leaves only one marked pixel that could produce the
			// 250.
			image in;
			ASSERT_TRUE(make_image(96, 64, 1, in));
			in.row(static_cast<uint32_t>(sy))[sx] = 250;
			image out;
			ASSERT_TRUE(make_image(96, 64, 1, out));
			warp_image(g, in, out);
			EXPECT_EQ(out.row(y)[x], 250) << x << ", " << y;
		}
	}
}

} /* namespace */

TEST(Warp, ChosenPixelsAreThoseOfTheWholePicture)
{
	/* A lens-like grid, sources also outside the input, on a side that is
	 * not a multiple of 32; shown smaller, larger and at its own size. */
	const uint32_t width = 150;
	const uint32_t height = 90;
	const warp_grid g =
		grid_of(width, height, 4, [](double x, double y, double &sx, double &sy) {
			const double dx = (x - 75) / 75;
			const double dy = (y - 45) / 75;
			const double k = 1 + 0.3 * (dx * dx + dy * dy);
			// The added 0.3 and -0.7 keep the sources off whole pixels, so blending is compared
			// too. At the corner (0, 0) k is 1.408 and sx is about -30.3, outside the input.
			sx = 75 + (x - 75) * k + 0.3;
			sy = 45 + (y - 45) * k - 0.7;
		});
	for (uint32_t channels : {1u, 3u, 4u}) {
		const image in = noise(width, height, channels);
		image whole;
		ASSERT_TRUE(make_image(width, height, channels, whole));
		warp_image(g, in, whole);
		for (const auto &[w, h] : std::vector<std::pair<uint32_t, uint32_t>>{
			     {100, 60}, {150, 90}, {301, 7}, {1, 1}}) {
			const std::vector<uint32_t> cols = nearest_pixels(width, w);
			const std::vector<uint32_t> rows = nearest_pixels(height, h);
			image expected;
			// The reference is the fully warped picture with the chosen columns and rows picked
			// from it afterwards; warp_pixels must give the same bytes without computing the rest.
			ASSERT_TRUE(pick_pixels(whole, cols, rows, expected));
			image shown;
			ASSERT_TRUE(make_image(w, h, channels, shown));
			/* In two bands, as threads share a picture. */
			warp_pixels(g, in, cols, rows, shown, 0, h / 2);
			// This band starts at the row where the first one stops. For a height of 7 they are 0
			// to 3 and 3 to 7, end excluded; for a height of 1 the first band is empty and this
			// one draws the only row.
			warp_pixels(g, in, cols, rows, shown, h / 2, h);
			EXPECT_EQ(shown.pixels, expected.pixels)
				<< channels << " channels, " << w << "x" << h;
		}
	}
}

// The expected values agree with (i + 0.5) * from / to, rounded down. From 4 to 2 this gives 1 and
// 3; from 2 to 4 it gives 0.25, 0.75, 1.25 and 1.75, so each pixel is used twice. The last of 1280
// gives 1919.25, which stays within the 1920 pixels.
TEST(Warp, NearestPixelsLineUpTheCentres)
{
	EXPECT_EQ(nearest_pixels(1920, 1280).front(), 0u);
	EXPECT_EQ(nearest_pixels(1920, 1280).back(), 1919u);
	EXPECT_EQ(nearest_pixels(4, 2), (std::vector<uint32_t>{1, 3}));
	EXPECT_EQ(nearest_pixels(2, 4), (std::vector<uint32_t>{0, 0, 1, 1}));
	EXPECT_EQ(nearest_pixels(5, 5), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}
