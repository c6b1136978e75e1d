/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <vector>

#include "session/session.h"

namespace lct {

/* The library's transformation table for one image size. */
struct built_table {
	image_size size;
	uint32_t cols;
	uint32_t rows;
	int32_t hw_frac_bits;
	std::vector<uint8_t> bytes; /* rows * cols entries */
	bool has_edges;		    /* mode 2: the four edge values are set */
	int32_t top, bottom, left, right;
};

/*
 * Sets up the correction for the image size (prepare_correction: the image size, the optical
 * axis, the run's automatic coefficients) and fills the table through the library. Refuses (usage
 * error) a size whose grid cannot be represented at all, and fails when a source position does not
 * fit the table's 18-bit fields or the table does not fit in memory: the hardware would silently
 * drop its high bits.
 */
built_table build_table(const library_session &session, const parsed_args &args, image_size size);

} /* namespace lct */
