/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "table_download.h"

#include "common/table_format.h"
#include "common/text_output.h"

namespace lcw {

std::string table_csv(const camera_view &v)
{
	/* The table's whole pixels, so the division by a power of two is exact. */
	const double scale = 1.0 / static_cast<double>(1u << v.hw_frac_bits);
	std::string out = "row,column,x,y,source_x,source_y\n";
	for (uint32_t row = 0; row < v.rows; row++) {
		for (uint32_t col = 0; col < v.cols; col++) {
			const uint8_t *e =
				&v.table[(size_t{row} * v.cols + col) * lct::table_entry_size];
			out += std::to_string(row) + "," + std::to_string(col) + "," +
			       std::to_string(col * lct::table_grid_step) + "," +
			       std::to_string(row * lct::table_grid_step) + "," +
			       lct::format_double(lct::table_field(e) * scale) + "," +
			       lct::format_double(lct::table_field(e + 4) * scale) + "\n";
		}
	}
	return out;
}

} /* namespace lcw */
