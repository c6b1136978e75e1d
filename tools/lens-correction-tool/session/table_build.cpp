/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "session/table_build.h"

#include <new>
#include <string>

#include "cli/tool_error.h"
#include "common/table_format.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/correction_run.h"

namespace lct {

namespace {

/* The source positions that hw_frac_bits leaves room for in 18 bits:
 * -limit .. limit - 1. */
int64_t position_limit(int32_t hw_frac_bits)
{
	return int64_t{1} << (table_field_bits - 1 - static_cast<uint32_t>(hw_frac_bits));
}

std::string size_text(image_size size)
{
	return std::to_string(size.width) + "x" + std::to_string(size.height);
}

/*
 * The table holds mapped positions; the exported corrected point is the
 * reflection of the mapped position through the pixel, so the mapped
 * position of every grid point is 2 * p - corrected(p), in the table's
 * order so that the corner factor is the table's.
 */
void check_sources_fit(const built_table &t)
{
	const int64_t limit = position_limit(t.hw_frac_bits);
	for (uint32_t row = 0; row < t.rows; row++) {
		for (uint32_t col = 0; col < t.cols; col++) {
			const int x = static_cast<int>(col * table_grid_step);
			const int y = static_cast<int>(row * table_grid_step);
			int cx = 0;
			int cy = 0;
			lens_correction_calculate_lens_corrected_point_i(x, y, &cx, &cy);
			const int64_t sx = 2 * int64_t{x} - cx;
			const int64_t sy = 2 * int64_t{y} - cy;
			if (sx < -limit || sx >= limit || sy < -limit || sy >= limit)
				failure("the source (" + std::to_string(sx) + ", " +
					std::to_string(sy) + ") of grid point (" +
					std::to_string(x) + ", " + std::to_string(y) +
					") does not fit in the table's 18 bits with HWFracBits " +
					std::to_string(t.hw_frac_bits) + " (" +
					std::to_string(-limit) + ".." + std::to_string(limit - 1) +
					")");
		}
	}
}

} /* namespace */

built_table build_table(const library_session &session, const parsed_args &args, image_size size)
{
	const int32_t h = session.format().hw_frac_bits;
	if (h < 0 || static_cast<uint32_t>(h) >= table_field_bits)
		failure("HWFracBits " + std::to_string(h) +
			" leaves no room for a source position in the table's 18 bits");

	built_table t{};
	t.size = size;
	t.cols = table_points(size.width);
	t.rows = table_points(size.height);
	t.hw_frac_bits = h;

	/* The grid reaches one step past a side that is not a multiple of 32;
	 * even an undistorted source there must fit. */
	const int64_t limit = position_limit(h);
	const int64_t reach = int64_t{t.cols > t.rows ? t.cols - 1 : t.rows - 1} * table_grid_step;
	if (reach >= limit)
		refuse_image_size(size, "image size " + size_text(size) +
						" is too large for the table: its grid reaches " +
						std::to_string(reach) + ", beyond " +
						std::to_string(limit - 1) +
						", the largest source position that HWFracBits " +
						std::to_string(h) + " leaves in 18 bits");
	prepare_correction(session, args, size);
	/* The library's table wants the axis more than a pixel from the top and
	 * the left; said here, before it logs "optical axis ... length". */
	const lc_held_state held = lc_get_held_state();
	if (!(held.axis_x > 1 && held.axis_y > 1))
		failure("the optical axis (" + format_double(held.axis_x) + ", " +
			format_double(held.axis_y) +
			") is too close to the image's edge for the table: the library computes "
			"it for an axis more than 1 pixel from the left and the top (x and y "
			"from 2)");

	const uint64_t bytes = uint64_t{t.cols} * t.rows * table_entry_size;
	try {
		t.bytes.assign(bytes, 0);
	} catch (const std::bad_alloc &) {
		failure("the table of " + std::to_string(bytes) + " bytes does not fit in memory");
	}

	const size_t mark = library_messages().size();
	if (lens_correction_calculate_transformation_table(t.bytes.data(), &t.top, &t.bottom,
							   &t.left, &t.right) != 0) {
		const std::string why = library_errors_since(mark);
		failure("the library cannot compute the table: the optical axis or the image size "
			"is "
			"unusable" +
			(why.empty() ? std::string() : " (" + why + ")"));
	}
	t.has_edges = lens_correction_get_mode() == 2;
	check_sources_fit(t);
	return t;
}

} /* namespace lct */
