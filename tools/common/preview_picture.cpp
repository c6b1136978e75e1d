/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/preview_picture.h"

#include <glib.h>
#include <math.h>

#include <algorithm>

namespace lct {

namespace {

// Draws the pictures of a preview: a warp grid over its input, two pictures next to each other,
// and a text legend below a picture. Each public function first brings its input to RGB with
// to_rgb, since put and the copies count on 3 bytes a pixel. Lines are made of dots and letters of
// small squares, and both end in put, which clips at the edges, so the drawing code above it need
// not check coordinates.
struct rgb {
	uint8_t r, g, b;
};

constexpr rgb grid_line{20, 40, 150};
constexpr rgb outline{220, 0, 0};
constexpr rgb legend_ink{0, 0, 0};
constexpr rgb legend_paper{255, 255, 255};
// Columns left white between the two pictures of side_by_side.
constexpr uint32_t gap = 8;

/* Line thickness that stays visible on large pictures. */
int thickness_for(const image &img)
{
	// The longer side decides: 1920 gives 4, while 640 would give 1 and is raised to 2.
	return static_cast<int>(std::max<uint32_t>(2, std::max(img.width, img.height) / 480));
}

// Coordinates are signed and wide so that points left of or above the picture can be passed and
// dropped here. img must have 3 channels.
void put(image &img, int64_t x, int64_t y, rgb c)
{
	if (x < 0 || y < 0 || x >= img.width || y >= img.height)
		return;
	uint8_t *p = img.row(static_cast<uint32_t>(y)) + size_t(x) * 3;
	p[0] = c.r;
	p[1] = c.g;
	p[2] = c.b;
}

// A square of size by size pixels around (x, y): offsets -1 to 1 for size 3, and -1 to 0 for size
// 2, which has no centre pixel.
void dot(image &img, int64_t x, int64_t y, int size, rgb c)
{
	for (int dy = -size / 2; dy < size - size / 2; dy++)
		for (int dx = -size / 2; dx < size - size / 2; dx++)
			put(img, x + dx, y + dy, c);
}

void thick_line(image &img, double x0, double y0, double x1, double y1, int size, rgb c)
{
	// One step a pixel along the longer axis leaves no holes in the line. A segment of no length
	// has n = 0 and still gives one dot.
	const double steps = std::max(fabs(x1 - x0), fabs(y1 - y0));
	/* A broken table's segments are not drawn past the picture's size. */
	const double n = std::min(ceil(steps), 4.0 * (img.width + img.height));
	for (double i = 0; i <= n; i++) {
		const double t = n > 0 ? i / n : 0;
		dot(img, llround(x0 + (x1 - x0) * t), llround(y0 + (y1 - y0) * t), size, c);
	}
}

/* Any input as RGB; grey is repeated, alpha dropped. */
bool to_rgb(const image &in, image &out)
{
	if (!make_image(in.width, in.height, 3, out))
		return false;
	for (uint32_t y = 0; y < in.height; y++) {
		const uint8_t *s = in.row(y);
		uint8_t *d = out.row(y);
		for (uint32_t x = 0; x < in.width; x++, s += in.channels, d += 3) {
			// One channel is grey and two are grey with alpha, so s[1] is a colour only from three
			// channels up.
			const bool grey = in.channels <= 2;
			d[0] = s[0];
			d[1] = grey ? s[0] : s[1];
			d[2] = grey ? s[0] : s[2];
		}
	}
	return true;
}

/* 5 x 7 glyphs, one byte a row from the top, bit 4 the leftmost column. */
struct glyph {
	char c;
	uint8_t rows[7];
};

// Letters are present as capitals only, which is why glyph_of converts its argument first. A
// character added here needs no other change.
constexpr glyph font[] = {
	{'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
	{'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
	{'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
	{'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
	{'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
	{'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
	{'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
	{'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
	{'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
	{'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
	{'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
	{'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
	{'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
	{'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
	{'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
	{'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
	{'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
	{'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
	{'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
	{'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
	{'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
	{'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
	{'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
	{'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
	{'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
	{'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
	{'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
	{'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
	{'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
	{'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
	{'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
	{'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
	{'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
	{'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
	{'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
	{'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
	{'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
	{'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
	{'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
	{',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
	{':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
	{'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
	{'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
	{')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
};

// Null for a character without a glyph, such as the space; draw_text then leaves its cell empty.
const glyph *glyph_of(char c)
{
	const char upper = g_ascii_toupper(c);
	for (const glyph &g : font)
		if (g.c == upper)
			return &g;
	return nullptr;
}

/* One line of text at (x, y), each font pixel a square of `scale`. */
void draw_text(image &img, uint32_t x, uint32_t y, const std::string &text, uint32_t scale)
{
	for (const char c : text) {
		if (const glyph *g = glyph_of(c)) {
			// 0x10 >> col tests the columns from the left. s runs over the square of one font
			// pixel, s % scale being the column and s / scale the row: with scale 2, s = 3 is the
			// lower right pixel.
			for (uint32_t row = 0; row < 7; row++)
				for (uint32_t col = 0; col < 5; col++)
					if (g->rows[row] & (0x10u >> col))
						for (uint32_t s = 0; s < scale * scale; s++)
							put(img, x + col * scale + s % scale,
							    y + row * scale + s / scale,
							    legend_ink);
		}
		// Five columns and one blank, also after a character without a glyph. Text that runs over
		// the right edge is clipped by put, not wrapped.
		x += 6 * scale;
	}
}

} /* namespace */

bool draw_grid_picture(const warp_grid &grid, const image &in, image &out)
{
	// out holds the input from here on and is drawn over. The loop below keeps a quarter of each
	// value's distance from white: 0 becomes 255 - 63 = 192, and 255 stays.
	if (!to_rgb(in, out))
		return false;
	/* A plain, light background that still shows the input. */
	for (uint8_t &v : out.pixels)
		v = static_cast<uint8_t>(255 - (255 - v) / 4);

	// Grid coordinates are fixed point with frac_bits fraction bits: with 4 of them, a stored 40
	// is 40 / 16 = 2.5 pixels. frac_bits must be below 32 for the shift.
	const double scale = 1.0 / static_cast<double>(1u << grid.frac_bits);
	auto px = [&](size_t i) { return grid.x[i] * scale; };
	auto py = [&](size_t i) { return grid.y[i] * scale; };
	const int size = thickness_for(out);
	// Pass 0 draws the inner lines and pass 1 the border, at twice the thickness. A 3x3 grid has
	// 12 segments, 4 in the first pass and 8 in the second.
	for (int pass = 0; pass < 2; pass++) {
		/* The border of the output frame last, over the inner lines. */
		for (uint32_t r = 0; r < grid.rows; r++) {
			for (uint32_t c = 0; c < grid.cols; c++) {
				// Points are stored row by row, so i + 1 is the right neighbour and i + grid.cols
				// the one below. Each point draws only to these two, which gives each segment
				// once.
				const size_t i = size_t{r} * grid.cols + c;
				// A segment along a row is border when that row is the first or last; one down a
				// column goes by its column.
				const bool row_border = r == 0 || r + 1 == grid.rows;
				const bool col_border = c == 0 || c + 1 == grid.cols;
				if (c + 1 < grid.cols && row_border == (pass == 1))
					thick_line(out, px(i), py(i), px(i + 1), py(i + 1),
						   pass == 1 ? 2 * size : size,
						   pass == 1 ? outline : grid_line);
				if (r + 1 < grid.rows && col_border == (pass == 1))
					thick_line(out, px(i), py(i), px(i + grid.cols),
						   py(i + grid.cols), pass == 1 ? 2 * size : size,
						   pass == 1 ? outline : grid_line);
			}
		}
	}
	return true;
}

bool side_by_side(const image &left, const image &right, image &out)
{
	// Converted copies: the arguments are not read again once out is being written.
	image l;
	image r;
	if (!to_rgb(left, l) || !to_rgb(right, r))
		return false;
	const uint32_t height = std::max(l.height, r.height);
	if (!make_image(l.width + gap + r.width, height, 3, out))
		return false;
	// White shows in the gap and below the shorter picture, as both are aligned at the top.
	std::fill(out.pixels.begin(), out.pixels.end(), 255);
	for (uint32_t y = 0; y < l.height; y++)
		std::copy(l.row(y), l.row(y) + size_t{l.width} * 3, out.row(y));
	// The right picture starts at column l.width + gap, so at 648 beside a left one 640 wide.
	for (uint32_t y = 0; y < r.height; y++)
		std::copy(r.row(y), r.row(y) + size_t{r.width} * 3,
			  out.row(y) + size_t{l.width + gap} * 3);
	return true;
}

bool add_legend(const image &picture, const std::vector<std::string> &lines, image &out)
{
	image p;
	if (!to_rgb(picture, p))
		return false;
	/* Letters of about 1/80 of the width, at least 7 pixels high. */
	const uint32_t scale = std::max<uint32_t>(1, p.width / 640);
	// Seven rows of glyph and two blank ones between lines.
	const uint32_t line_height = 9 * scale;
	// The 4 * scale are margins, half above the text and half below. A width of 1920 gives scale
	// 3, so two lines take 2 * 27 + 12 = 66 rows.
	const uint32_t strip = line_height * static_cast<uint32_t>(lines.size()) + 4 * scale;
	if (!make_image(p.width, p.height + strip, 3, out))
		return false;
	// Width and channels are those of p, so its pixels fill the top of out as one block and the
	// strip follows.
	std::copy(p.pixels.begin(), p.pixels.end(), out.pixels.begin());
	for (uint32_t y = p.height; y < out.height; y++)
		for (uint32_t x = 0; x < out.width; x++)
			put(out, x, y, legend_paper);
	// The first line starts 2 * scale below the picture: under 1080 rows at scale 3, the lines
	// begin at 1086 and 1113.
	for (size_t i = 0; i < lines.size(); i++)
		draw_text(out, 2 * scale,
			  p.height + 2 * scale + static_cast<uint32_t>(i) * line_height, lines[i],
			  scale);
	return true;
}

} /* namespace lct */
