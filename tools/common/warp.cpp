/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/warp.h"

#include "common/table_format.h"

namespace lct {

namespace {

/* Bilinear weights between grid points: 5 bits in each direction. */
constexpr int32_t cell = static_cast<int32_t>(table_grid_step);
constexpr uint32_t cell_bits = 2 * table_grid_shift;
/* Sampling weights. */
constexpr uint32_t weight_bits = 8;
constexpr int32_t weight_one = 1 << weight_bits;

/* A position with frac_bits + cell_bits fraction bits, split into the
 * whole pixel (toward minus infinity) and an 8-bit weight. */
struct split_position {
	int32_t whole;
	int32_t weight;
};

inline split_position split(int32_t v, uint32_t bits)
{
	const int32_t whole = v >> bits; /* arithmetic: floor */
	const uint32_t frac = static_cast<uint32_t>(v) & ((uint32_t{1} << bits) - 1);
	const int32_t weight = static_cast<int32_t>(
		bits >= weight_bits ? frac >> (bits - weight_bits) : frac << (weight_bits - bits));
	return {whole, weight};
}

template <uint32_t channels>
inline void sample(const image &in, split_position sx, split_position sy, uint8_t *out)
{
	const int32_t w = static_cast<int32_t>(in.width);
	const int32_t h = static_cast<int32_t>(in.height);
	const int32_t x0 = sx.whole;
	const int32_t y0 = sy.whole;

	if (x0 >= 0 && y0 >= 0 && x0 < w - 1 && y0 < h - 1) {
		const uint8_t *p =
			in.pixels.data() + (size_t(y0) * in.width + size_t(x0)) * channels;
		const uint8_t *q = p + size_t{in.width} * channels;
		for (uint32_t c = 0; c < channels; c++) {
			const int32_t top =
				p[c] * (weight_one - sx.weight) + p[c + channels] * sx.weight;
			const int32_t bottom =
				q[c] * (weight_one - sx.weight) + q[c + channels] * sx.weight;
			out[c] = static_cast<uint8_t>(
				(top * (weight_one - sy.weight) + bottom * sy.weight + (1 << 15)) >>
				16);
		}
		return;
	}
	if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h) {
		for (uint32_t c = 0; c < channels; c++)
			out[c] = 0;
		return;
	}
	/* On the border: neighbours outside are black. */
	const uint8_t *pixels = in.pixels.data();
	auto at = [&](int32_t x, int32_t y, uint32_t c) -> int32_t {
		if (x < 0 || y < 0 || x >= w || y >= h)
			return 0;
		return pixels[(size_t(y) * in.width + size_t(x)) * channels + c];
	};
	for (uint32_t c = 0; c < channels; c++) {
		const int32_t top =
			at(x0, y0, c) * (weight_one - sx.weight) + at(x0 + 1, y0, c) * sx.weight;
		const int32_t bottom = at(x0, y0 + 1, c) * (weight_one - sx.weight) +
				       at(x0 + 1, y0 + 1, c) * sx.weight;
		out[c] = static_cast<uint8_t>(
			(top * (weight_one - sy.weight) + bottom * sy.weight + (1 << 15)) >> 16);
	}
}

/*
 * One output row. Grid values are below 2^17 in magnitude, so the left and
 * right edge of a cell, weighted by 32 each way, stay below 2^27.
 */
template <uint32_t channels>
void warp_row(const warp_grid &g, const image &in, image &out, uint32_t y)
{
	const uint32_t gy = y >> table_grid_shift;
	const int32_t fy = static_cast<int32_t>(y & (table_grid_step - 1));
	const uint32_t bits = static_cast<uint32_t>(g.frac_bits) + cell_bits;
	const int32_t *x_top = &g.x[size_t{gy} * g.cols];
	const int32_t *y_top = &g.y[size_t{gy} * g.cols];
	const int32_t *x_bottom = x_top + g.cols;
	const int32_t *y_bottom = y_top + g.cols;
	uint8_t *o = out.row(y);

	for (uint32_t x0 = 0; x0 < out.width; x0 += table_grid_step) {
		const uint32_t gx = x0 >> table_grid_shift;
		/* The cell's left and right edges at this row, times 32. */
		const int32_t lx = x_top[gx] * (cell - fy) + x_bottom[gx] * fy;
		const int32_t rx = x_top[gx + 1] * (cell - fy) + x_bottom[gx + 1] * fy;
		const int32_t ly = y_top[gx] * (cell - fy) + y_bottom[gx] * fy;
		const int32_t ry = y_top[gx + 1] * (cell - fy) + y_bottom[gx + 1] * fy;
		/* Times 32 once more: the start, and one step per pixel. */
		int32_t vx = lx * cell;
		int32_t vy = ly * cell;
		const int32_t dx = rx - lx;
		const int32_t dy = ry - ly;
		const uint32_t end =
			x0 + table_grid_step < out.width ? x0 + table_grid_step : out.width;
		for (uint32_t x = x0; x < end; x++) {
			sample<channels>(in, split(vx, bits), split(vy, bits),
					 o + size_t{x} * channels);
			vx += dx;
			vy += dy;
		}
	}
}

template <uint32_t channels> void warp_all(const warp_grid &g, const image &in, image &out)
{
	for (uint32_t y = 0; y < out.height; y++)
		warp_row<channels>(g, in, out, y);
}

/*
 * warp_row's value at pixel x is the cell's left edge times 32 plus x's
 * offset in the cell times the step: lx * (32 - fx) + rx * fx, the same
 * integer as its running sum, computed here for each chosen pixel.
 */
template <uint32_t channels>
void warp_chosen(const warp_grid &g, const image &in, const std::vector<uint32_t> &cols,
		 const std::vector<uint32_t> &rows, image &out, uint32_t first, uint32_t end)
{
	/* At least cell_bits (10) fraction bits: the weights are the top 8. */
	const uint32_t bits = static_cast<uint32_t>(g.frac_bits) + cell_bits;
	const uint8_t *base = in.pixels.data();
	const size_t stride = size_t{in.width} * channels;
	std::vector<int32_t> edge_x(g.cols);
	std::vector<int32_t> edge_y(g.cols);
	for (uint32_t v = first; v < end; v++) {
		const uint32_t y = rows[v];
		const uint32_t gy = y >> table_grid_shift;
		const int32_t fy = static_cast<int32_t>(y & (table_grid_step - 1));
		const int32_t *x_top = &g.x[size_t{gy} * g.cols];
		const int32_t *y_top = &g.y[size_t{gy} * g.cols];
		for (uint32_t gx = 0; gx < g.cols; gx++) {
			edge_x[gx] = x_top[gx] * (cell - fy) + x_top[gx + g.cols] * fy;
			edge_y[gx] = y_top[gx] * (cell - fy) + y_top[gx + g.cols] * fy;
		}
		/* Plain locals: the stores of bytes below may alias anything
		 * reached through a reference, which would be read again after
		 * each of them. */
		uint8_t *o = out.row(v);
		const uint32_t *chosen = cols.data();
		const int32_t *ex = edge_x.data();
		const int32_t *ey = edge_y.data();
		const uint32_t width = out.width;
		const uint32_t last_x = in.width - 1;
		const uint32_t last_y = in.height - 1;
		for (uint32_t u = 0; u < width; u++) {
			const uint32_t x = chosen[u];
			const uint32_t gx = x >> table_grid_shift;
			const int32_t fx = static_cast<int32_t>(x & (table_grid_step - 1));
			const int32_t vx = ex[gx] * (cell - fx) + ex[gx + 1] * fx;
			const int32_t vy = ey[gx] * (cell - fx) + ey[gx + 1] * fx;
			uint8_t *to = o + size_t{u} * channels;
			/* Inside the input, as nearly every pixel is: sample's first
			 * case, its weights taken once for all channels. */
			const int32_t x0 = vx >> bits;
			const int32_t y0 = vy >> bits;
			if (static_cast<uint32_t>(x0) < last_x &&
			    static_cast<uint32_t>(y0) < last_y) {
				const int32_t wx = static_cast<int32_t>(
					(static_cast<uint32_t>(vx) >> (bits - weight_bits)) & 0xff);
				const int32_t wy = static_cast<int32_t>(
					(static_cast<uint32_t>(vy) >> (bits - weight_bits)) & 0xff);
				const uint8_t *p =
					base + size_t(y0) * stride + size_t(x0) * channels;
				const uint8_t *q = p + stride;
				for (uint32_t c = 0; c < channels; c++) {
					const int32_t top =
						p[c] * (weight_one - wx) + p[c + channels] * wx;
					const int32_t bottom =
						q[c] * (weight_one - wx) + q[c + channels] * wx;
					to[c] = static_cast<uint8_t>((top * (weight_one - wy) +
								      bottom * wy + (1 << 15)) >>
								     16);
				}
				continue;
			}
			sample<channels>(in, split(vx, bits), split(vy, bits), to);
		}
	}
}

} /* namespace */

warp_grid decode_table(const uint8_t *table, uint32_t cols, uint32_t rows, int32_t frac_bits)
{
	warp_grid g;
	g.cols = cols;
	g.rows = rows;
	g.frac_bits = frac_bits;
	const size_t n = size_t{cols} * rows;
	g.x.resize(n);
	g.y.resize(n);
	for (size_t i = 0; i < n; i++) {
		g.x[i] = table_field(table + i * table_entry_size);
		g.y[i] = table_field(table + i * table_entry_size + 4);
	}
	return g;
}

void warp_image(const warp_grid &grid, const image &in, image &out)
{
	switch (in.channels) {
	case 1:
		warp_all<1>(grid, in, out);
		break;
	case 2:
		warp_all<2>(grid, in, out);
		break;
	case 3:
		warp_all<3>(grid, in, out);
		break;
	default:
		warp_all<4>(grid, in, out);
		break;
	}
}

void warp_pixels(const warp_grid &grid, const image &in, const std::vector<uint32_t> &cols,
		 const std::vector<uint32_t> &rows, image &out, uint32_t first_row,
		 uint32_t end_row)
{
	switch (in.channels) {
	case 1:
		warp_chosen<1>(grid, in, cols, rows, out, first_row, end_row);
		break;
	case 2:
		warp_chosen<2>(grid, in, cols, rows, out, first_row, end_row);
		break;
	case 3:
		warp_chosen<3>(grid, in, cols, rows, out, first_row, end_row);
		break;
	default:
		warp_chosen<4>(grid, in, cols, rows, out, first_row, end_row);
		break;
	}
}

void warp_source(const warp_grid &g, uint32_t x, uint32_t y, int32_t &sx, int32_t &sy)
{
	const uint32_t gx = x >> table_grid_shift;
	const uint32_t gy = y >> table_grid_shift;
	const int32_t fx = static_cast<int32_t>(x & (table_grid_step - 1));
	const int32_t fy = static_cast<int32_t>(y & (table_grid_step - 1));
	const size_t i = size_t{gy} * g.cols + gx;
	const uint32_t bits = static_cast<uint32_t>(g.frac_bits) + cell_bits;
	auto mix = [&](const std::vector<int32_t> &v) {
		const int32_t left = v[i] * (cell - fy) + v[i + g.cols] * fy;
		const int32_t right = v[i + 1] * (cell - fy) + v[i + 1 + g.cols] * fy;
		return left * (cell - fx) + right * fx;
	};
	sx = split(mix(g.x), bits).whole;
	sy = split(mix(g.y), bits).whole;
}

} /* namespace lct */
