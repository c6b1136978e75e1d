/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "test_chart.h"

#include <math.h>

#include <algorithm>

namespace {

// Paints two kinds of picture: an RGB chart computed pixel by pixel, and a copy of an image
// overlaid with the source positions of a warp_grid. Both set their colours through put, which
// drops points outside the picture, so grid lines and dots need no clipping of their own. Both
// return false when make_image fails.
constexpr uint32_t square = 40;
constexpr double circle_step = 120.0;
constexpr double circle_half_width = 1.5;
constexpr uint32_t frame_width = 6;

struct rgb {
	uint8_t r, g, b;
};

constexpr rgb light{210, 210, 210};
constexpr rgb dark{70, 70, 70};
constexpr rgb circle{30, 90, 230};
constexpr rgb frame{230, 40, 40};
constexpr rgb grid_line{255, 40, 40};
constexpr rgb grid_dot{255, 230, 0};

// Writes three bytes, or four with an opaque alpha, so the image needs at least 3 channels.
void put(image &img, int64_t x, int64_t y, rgb c)
{
	if (x < 0 || y < 0 || x >= img.width || y >= img.height)
		return;
	uint8_t *p = img.row(static_cast<uint32_t>(y)) + size_t(x) * img.channels;
	p[0] = c.r;
	p[1] = c.g;
	p[2] = c.b;
	if (img.channels == 4)
		p[3] = 255;
}

void line(image &img, double x0, double y0, double x1, double y1, rgb c)
{
	// The longer extent sets the step count, which leaves no gaps: (0,0) to (10,4) takes 10 steps
	// and 11 points. A zero-length line still puts one point.
	const double steps = std::max(fabs(x1 - x0), fabs(y1 - y0));
	/* Segments of a distorted grid are short; a broken table's are not
	 * drawn past the image size. */
	const double n = std::min(ceil(steps), 4.0 * (img.width + img.height));
	for (double i = 0; i <= n; i++) {
		const double t = n > 0 ? i / n : 0;
		put(img, llround(x0 + (x1 - x0) * t), llround(y0 + (y1 - y0) * t), c);
	}
}

} /* namespace */

bool make_test_chart(uint32_t width, uint32_t height, image &out)
{
	if (!make_image(width, height, 3, out))
		return false;
	const double cx = (width - 1) / 2.0;
	const double cy = (height - 1) / 2.0;
	for (uint32_t y = 0; y < height; y++) {
		for (uint32_t x = 0; x < width; x++) {
			rgb c = ((x / square) + (y / square)) % 2 == 0 ? light : dark;
			const double r = hypot(x - cx, y - cy);
			const double ring = r / circle_step;
			// At r = 241 the ring number is about 2.008, 1 pixel from ring 2, so the pixel is
			// coloured. The test r > 1 keeps ring 0 from marking the centre.
			if (fabs(ring - round(ring)) * circle_step <= circle_half_width && r > 1)
				c = circle;
			// Tested last so the frame covers squares and circles. Below 6 pixels the unsigned
			// subtraction wraps, but the first two tests already match every pixel.
			if (x < frame_width || y < frame_width || x >= width - frame_width ||
			    y >= height - frame_width)
				c = frame;
			put(out, x, y, c);
		}
	}
	return true;
}

bool draw_source_grid(const warp_grid &grid, const image &in, image &out)
{
	const uint32_t channels = in.channels == 2 || in.channels == 4 ? 4 : 3;
	if (!make_image(in.width, in.height, channels, out))
		return false;
	for (uint32_t y = 0; y < in.height; y++) {
		const uint8_t *s = in.row(y);
		uint8_t *d = out.row(y);
		for (uint32_t x = 0; x < in.width; x++, s += in.channels, d += channels) {
			const bool grey = in.channels <= 2;
			d[0] = s[0];
			d[1] = grey ? s[0] : s[1];
			d[2] = grey ? s[0] : s[2];
			if (channels == 4)
				d[3] = s[in.channels - 1];
		}
	}

	// With 10 fraction bits, a stored 1536 becomes 1.5 pixels.
	const double scale = 1.0 / static_cast<double>(1u << grid.frac_bits);
	auto px = [&](size_t i) { return grid.x[i] * scale; };
	auto py = [&](size_t i) { return grid.y[i] * scale; };
	for (uint32_t r = 0; r < grid.rows; r++) {
		for (uint32_t c = 0; c < grid.cols; c++) {
			const size_t i = size_t{r} * grid.cols + c;
			if (c + 1 < grid.cols)
				line(out, px(i), py(i), px(i + 1), py(i + 1), grid_line);
			if (r + 1 < grid.rows)
				line(out, px(i), py(i), px(i + grid.cols), py(i + grid.cols),
				     grid_line);
		}
	}
	// Drawn after all lines so that none covers a dot.
	for (size_t i = 0; i < grid.x.size(); i++)
		for (int dy = -1; dy <= 1; dy++)
			for (int dx = -1; dx <= 1; dx++)
				put(out, llround(px(i)) + dx, llround(py(i)) + dy, grid_dot);
	return true;
}
