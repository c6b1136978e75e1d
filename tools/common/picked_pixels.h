/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <vector>

#include "common/image.h"

namespace lct {

/*
 * A picture shown at another size, made of its own pixels: each shown
 * pixel is the picture's pixel nearest to it (the centres of the first and
 * the last pixels of a side line up), never a blend. The corrected picture
 * of the camera shown this way holds only pixels exactly as the warping
 * hardware gives them (warp_pixels of common/warp.h).
 */

/* For a side of `from` pixels shown with `to`: the pixel each shown one
 * is, floor((2i + 1) * from / (2 * to)). from and to are at least 1. */
std::vector<uint32_t> nearest_pixels(uint32_t from, uint32_t to);

/* out(u, v) = in(cols[u], rows[v]), of in's channels; false when the
 * picture does not fit in memory. */
bool pick_pixels(const image &in, const std::vector<uint32_t> &cols,
		 const std::vector<uint32_t> &rows, image &out);

} /* namespace lct */
