/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/picked_pixels.h"

#include <string.h>

namespace lct {

// Resizes a picture by copying whole pixels: nearest_pixels lists the source index for each shown
// column or row, and pick_pixels copies by two such lists. From 10 to 4 the list is 1, 3, 6, 8.
std::vector<uint32_t> nearest_pixels(uint32_t from, uint32_t to)
{
	std::vector<uint32_t> picked(to);
	for (uint32_t i = 0; i < to; i++)
		picked[i] =
			static_cast<uint32_t>((uint64_t{2} * i + 1) * from / (uint64_t{2} * to));
	return picked;
}

bool pick_pixels(const image &in, const std::vector<uint32_t> &cols,
		 const std::vector<uint32_t> &rows, image &out)
{
	const auto width = static_cast<uint32_t>(cols.size());
	const auto height = static_cast<uint32_t>(rows.size());
	if (!make_image(width, height, in.channels, out))
		return false;
	const uint32_t c = in.channels;
	for (uint32_t v = 0; v < height; v++) {
		// Indices are not checked: they must lie inside in.
		const uint8_t *from = in.row(rows[v]);
		uint8_t *to = out.row(v);
		for (uint32_t u = 0; u < width; u++)
			memcpy(to + size_t{u} * c, from + size_t{cols[u]} * c, c);
	}
	return true;
}

} /* namespace lct */
