/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lct {

/*
 * The hardware's table as CSV, a line per grid point: grid row, grid
 * column, output x and y, source x and y in pixels. `bytes` holds
 * cols x rows entries of table_format.h.
 */
std::string table_csv(const std::vector<uint8_t> &bytes, uint32_t cols, uint32_t rows,
		      int32_t hw_frac_bits);

} /* namespace lct */
