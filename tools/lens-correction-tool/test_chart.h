/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "image.h"
#include "warp.h"

/*
 * The built-in RGB test chart: a checkerboard of 40-pixel squares, circles
 * round the image centre every 120 pixels of radius, and a frame along the
 * edges. False when it does not fit in memory.
 */
bool make_test_chart(uint32_t width, uint32_t height, image &out);

/*
 * The input with the sampling grid drawn over it: for each row and each
 * column of grid points, the line through the source positions the table
 * takes them from, and each source position as a dot. The result is RGB
 * (RGBA when the input has alpha).
 */
bool draw_source_grid(const warp_grid &grid, const image &in, image &out);
