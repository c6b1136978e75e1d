/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/test_chart.h"

#include <math.h>

#include <algorithm>

namespace lct {

namespace {

// Paints a test image pixel by pixel: a checkerboard colour first, which a circle and then the
// frame may replace, so the last match wins.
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

} /* namespace */

bool make_test_chart(uint32_t width, uint32_t height, image &out)
{
	if (!make_image(width, height, 3, out))
		return false;
	// Halfway between the outer pixels: 319.5 for a width of 640.
	const double cx = (width - 1) / 2.0;
	const double cy = (height - 1) / 2.0;
	for (uint32_t y = 0; y < height; y++) {
		for (uint32_t x = 0; x < width; x++) {
			rgb c = ((x / square) + (y / square)) % 2 == 0 ? light : dark;
			const double r = hypot(x - cx, y - cy);
			const double ring = r / circle_step;
			// The distance to the nearest multiple of 120: r = 241 is 1 pixel off 240, so it is
			// painted.
			if (fabs(ring - round(ring)) * circle_step <= circle_half_width && r > 1)
				c = circle;
			// For a width below 6 the subtraction wraps, but then x < frame_width already holds
			// for every x.
			if (x < frame_width || y < frame_width || x >= width - frame_width ||
			    y >= height - frame_width)
				c = frame;
			put(out, x, y, c);
		}
	}
	return true;
}

} /* namespace lct */
