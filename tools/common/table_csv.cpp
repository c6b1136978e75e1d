/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "table_csv.h"

#include "table_format.h"
#include "text_output.h"

namespace lct {

std::string table_csv(const std::vector<uint8_t> &bytes, uint32_t cols, uint32_t rows,
		      int32_t hw_frac_bits)
{
	/* Whole pixels in the table, so the division by a power of two is exact. */
	const double scale = 1.0 / static_cast<double>(1u << hw_frac_bits);
	std::string out = "row,column,x,y,source_x,source_y\n";
	for (uint32_t row = 0; row < rows; row++) {
		for (uint32_t col = 0; col < cols; col++) {
			const uint8_t *e = &bytes[(size_t{row} * cols + col) * table_entry_size];
			out += std::to_string(row) + "," + std::to_string(col) + "," +
			       std::to_string(col * table_grid_step) + "," +
			       std::to_string(row * table_grid_step) + "," +
			       format_double(table_field(e) * scale) + "," +
			       format_double(table_field(e + 4) * scale) + "\n";
		}
	}
	return out;
}

} /* namespace lct */
