/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <vector>

#include "common/image.h"

namespace lct {

/*
 * The transformation table decoded: for each grid point of 32 pixels, the
 * source position in the hardware's fixed point (frac_bits fraction bits),
 * row after row.
 */
struct warp_grid {
	uint32_t cols = 0;
	uint32_t rows = 0;
	int32_t frac_bits = 0;
	std::vector<int32_t> x;
	std::vector<int32_t> y;
};

/* Decodes rows * cols table entries (8 bytes each); frac_bits from 0 to 17. */
warp_grid decode_table(const uint8_t *table, uint32_t cols, uint32_t rows, int32_t frac_bits);

/*
 * The corrected picture, as the warping hardware makes it: for every
 * output pixel the source position is interpolated bilinearly between the
 * four surrounding grid points in fixed point (10 more fraction bits than
 * the table), and the input is sampled bilinearly there with 8-bit
 * weights. Samples outside the input are black (every channel 0).
 * out must have the input's channels and a size the grid covers:
 * cols >= ceil(width / 32) + 1 and rows >= ceil(height / 32) + 1.
 * Incremental along each row: one addition per pixel for each coordinate,
 * no division.
 */
void warp_image(const warp_grid &grid, const image &in, image &out);

/*
 * The corrected picture at chosen pixels, for showing it at another size:
 * out(u, v) is exactly warp_image's output pixel (cols[u], rows[v]), for
 * the rows first_row to end_row - 1 of out (so that threads can share a
 * picture). out has in's channels and cols.size() x rows.size() pixels;
 * every chosen pixel lies inside the size the grid covers.
 */
void warp_pixels(const warp_grid &grid, const image &in, const std::vector<uint32_t> &cols,
		 const std::vector<uint32_t> &rows, image &out, uint32_t first_row,
		 uint32_t end_row);

/* The whole-pixel source position of output pixel (x, y), rounded toward
 * minus infinity, as warp_image computes it. */
void warp_source(const warp_grid &grid, uint32_t x, uint32_t y, int32_t &sx, int32_t &sy);

} /* namespace lct */
