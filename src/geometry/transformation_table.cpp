/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include <stddef.h>

#include "core/convert.h"
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "geometry/coefficients.h"
#include "geometry/geometry.h"
#include "geometry/point_model.h"
#include "geometry/point_terms.h"
#include "geometry/table_entry.h"
#include "geometry/table_vector.h"

namespace {

constexpr uint32_t grid_step = 32;

/*
 * Columns whose offsets are worked out once for all rows. 256 columns
 * reach 8160 pixels, more than an 18-bit entry addresses with 4 fraction
 * bits; the columns of a wider grid are worked out at each point.
 */
constexpr uint32_t kept_columns = 256;

struct column_terms {
	int32_t offset; /* scaled offset from the axis */
	int32_t square; /* its normalised square */
};

struct grid {
	uint8_t *table;
	uint32_t cols;
	uint32_t rows;
	uint32_t shift; /* of source positions into the entry format */
};

/* The grid lines run to the first multiple of 32 at or past the edge. */
uint32_t grid_lines(uint32_t size)
{
	return (size + grid_step - 1) / grid_step + 1;
}

int32_t grid_coordinate(uint32_t line)
{
	return static_cast<int32_t>(line * grid_step);
}

column_terms column_terms_of(const lc_point_model &m, uint32_t col)
{
	const int32_t offset = lc_scaled_offset(m, grid_coordinate(col), m.axis_x);
	return {offset, lc_normalised_square(m, offset)};
}

/* One grid point other than (0, 0), whose corner factor q is settled;
 * inlined into the loops, where the model lives in registers. */
__attribute__((always_inline)) inline void write_point(uint8_t *entry, const lc_point_model &m,
						       const column_terms &x, const column_terms &y,
						       int32_t q, uint32_t shift)
{
	const int32_t k = lc_corner_factor(m, lc_radial_factor(m, lc_add32(x.square, y.square)), q);
	const int32_t sx = lc_source_coordinate(m, m.axis_x, x.offset, k);
	const int32_t sy = lc_source_coordinate(m, m.axis_y, y.offset, k);

	lc_table_entry_write(entry, lc_table_position(sx, shift), lc_table_position(sy, shift));
}

/*
 * The grid points but (0, 0) at 16 fraction bits, eight of a row at once
 * (table_vector.h), in the scalar loop's order; the columns of a group
 * that the vectors refuse, and those past the last group, take the scalar
 * steps. The column terms are kept one array each, for the vectors to load.
 * Out of line, so that the scalar loop keeps its registers.
 */
__attribute__((noinline)) void fill_rows_by_eight(const grid g, const lc_point_model model,
						  int32_t q)
{
	lc_point_model m = model;
	m.f = 16;

	int32_t column_offsets[kept_columns];
	int32_t column_squares[kept_columns];
	const uint32_t kept = g.cols < kept_columns ? g.cols : kept_columns;
	for (uint32_t col = 0; col < kept; col++) {
		const column_terms x = column_terms_of(m, col);
		column_offsets[col] = x.offset;
		column_squares[col] = x.square;
	}

	for (uint32_t row = 0; row < g.rows; row++) {
		const int32_t offset = lc_scaled_offset(m, grid_coordinate(row), m.axis_y);
		const column_terms y = {offset, lc_normalised_square(m, offset)};
		uint8_t *entries =
			g.table + static_cast<size_t>(row) * g.cols * lc_table_entry_size;
		uint32_t col = row == 0 ? 1 : 0;

		for (; col + 8 <= kept; col += 8) {
			if (lc_table_write_eight(entries + col * lc_table_entry_size,
						 &column_offsets[col], &column_squares[col],
						 y.offset, y.square, m, q, g.shift))
				continue;
			for (uint32_t i = col; i < col + 8; i++)
				write_point(entries + i * lc_table_entry_size, m,
					    {column_offsets[i], column_squares[i]}, y, q, g.shift);
		}
		for (; col < kept; col++)
			write_point(entries + col * lc_table_entry_size, m,
				    {column_offsets[col], column_squares[col]}, y, q, g.shift);
		for (col = kept; col < g.cols; col++)
			write_point(entries + static_cast<size_t>(col) * lc_table_entry_size, m,
				    column_terms_of(m, col), y, q, g.shift);
	}
}

/*
 * Row by row, left to right, each point computed once. The point (0, 0)
 * goes first through the full mapping, which refreshes the corner factor;
 * every other point reads that factor, so it is read once here, and the
 * per-row and per-column terms are hoisted out of the loops.
 *
 * frac_bits is the fraction count when it is known at compile time, which
 * turns every shift and rounding term into a constant; any_frac_bits runs
 * the same steps on the count of the state, and in_range_frac_bits on a
 * count known to lie in 0..31, which drops the range checks of the
 * fixed-point operations.
 */
constexpr int any_frac_bits = -2;
constexpr int in_range_frac_bits = -1;

template <int frac_bits> void fill_grid(const grid g, const lc_point_model model)
{
	/* A copy of its own, which no call can change behind the loop's back. */
	lc_point_model m = model;

	if constexpr (frac_bits >= 0)
		m.f = frac_bits;
	if constexpr (frac_bits == in_range_frac_bits) {
		if (static_cast<uint32_t>(m.f) > 31)
			__builtin_unreachable();
	}

	int32_t sx;
	int32_t sy;
	calculate_distorted_point(m.c.c1, m.c.c2, m.c.c3, m.c.c4, m.scale, 0, 0, &sx, &sy);
	lc_table_entry_write(g.table, lc_table_position(sx, g.shift),
			     lc_table_position(sy, g.shift));
	const int32_t q = double_to_fixed_f(library_state.scale_cache, m.f);

	/* at 16 fraction bits, eight points at once where the processor can */
	if constexpr (frac_bits == 16) {
		if (lc_table_vectors_available()) {
			fill_rows_by_eight(g, m, q);
			return;
		}
	}

	column_terms columns[kept_columns];
	const uint32_t kept = g.cols < kept_columns ? g.cols : kept_columns;
	for (uint32_t col = 0; col < kept; col++)
		columns[col] = column_terms_of(m, col);

	for (uint32_t row = 0; row < g.rows; row++) {
		const int32_t offset = lc_scaled_offset(m, grid_coordinate(row), m.axis_y);
		const column_terms y = {offset, lc_normalised_square(m, offset)};
		uint8_t *entries =
			g.table + static_cast<size_t>(row) * g.cols * lc_table_entry_size;

		for (uint32_t col = row == 0 ? 1 : 0; col < kept; col++)
			write_point(entries + col * lc_table_entry_size, m, columns[col], y, q,
				    g.shift);
		for (uint32_t col = kept; col < g.cols; col++)
			write_point(entries + static_cast<size_t>(col) * lc_table_entry_size, m,
				    column_terms_of(m, col), y, q, g.shift);
	}
}

/* How far the sources of the four edge midpoints lie outside the image. */
void probe_edges(const lc_point_model &m, int32_t *top, int32_t *bottom, int32_t *left,
		 int32_t *right)
{
	const lc_library_state &st = library_state;
	const int32_t ax = fixed_to_int_f(st.optical_axis_x, m.f);
	const int32_t ay = fixed_to_int_f(st.optical_axis_y, m.f);
	const int32_t width = static_cast<int32_t>(st.image_width);
	const int32_t height = static_cast<int32_t>(st.image_height);
	const lc_lens_coefficients &c = m.c;
	int32_t sx;
	int32_t sy;

	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, m.scale, ax, 0, &sx, &sy);
	/* An image of exactly 1080 lines reports four lines more at the top. */
	*top = sy < 0 ? lc_add32(lc_sub32(0, sy), st.image_height == 1080 ? 4 : 0) : 0;
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, m.scale, ax, height, &sx, &sy);
	*bottom = sy >= 0 ? lc_sub32(sy, height) : 0;
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, m.scale, 0, ay, &sx, &sy);
	*left = sx < 0 ? lc_sub32(0, sx) : 0;
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, m.scale, width, ay, &sx, &sy);
	*right = sx >= 0 ? lc_sub32(sx, width) : 0;
}

/* The axis and the radius must each exceed one pixel. A zero radius fails
 * also where fixed_one is not positive, so that nothing divides by it. */
bool geometry_valid(void)
{
	const lc_library_state &st = library_state;
	const int32_t one = fixed_one();

	if (st.optical_axis_x > one && st.optical_axis_y > one && st.norm_radius > one &&
	    st.norm_radius != 0)
		return true;
	lc_log_err_as("calculate_transformation_table_value", "optical axis (%f, %f) length %f",
		      fixed_to_double(st.optical_axis_x), fixed_to_double(st.optical_axis_y),
		      fixed_to_double(st.norm_radius));
	return false;
}

} /* namespace */

int calculate_transformation_table_value(void *table, int32_t *top, int32_t *bottom, int32_t *left,
					 int32_t *right)
{
	const lc_library_state &st = library_state;
	lc_point_model m;

	if (st.mode == 2) {
		m = lc_point_model_of(lc_automatic_coefficients(), fixed_one());
		/* The probes divide by the radius: without one, the validity
		 * test below refuses the call before they run. */
		if (st.norm_radius != 0) {
			if (st.scale_cache >= 1.0) {
				int32_t ignored_x;
				int32_t ignored_y;
				calculate_lens_corrected_point(0, 0, &ignored_x, &ignored_y);
			}
			m.scale = lc_automatic_scale_factor(m.c);
			probe_edges(m, top, bottom, left, right);
		}
	} else {
		m = lc_point_model_of(lc_manual_coefficients(), fixed_one());
	}

	if (!geometry_valid())
		return -1;

	const grid g = {static_cast<uint8_t *>(table), grid_lines(st.image_width),
			grid_lines(st.image_height), lc_table_shift(st.hw_frac_bits)};
	/* 16 fraction bits are the format of the camera's configurations. */
	if (m.f == 16)
		fill_grid<16>(g, m);
	else if (static_cast<uint32_t>(m.f) < 32)
		fill_grid<in_range_frac_bits>(g, m);
	else
		fill_grid<any_frac_bits>(g, m);
	return 0;
}

LC_EXPORT int lens_correction_calculate_transformation_table(void *table, int32_t *top,
							     int32_t *bottom, int32_t *left,
							     int32_t *right)
{
	/* The edge values are written in mode 2 only, so other modes accept
	 * null pointers for them. */
	if (!table || (library_state.mode == 2 && (!top || !bottom || !left || !right))) {
		lc_log_null(__func__);
		return -1;
	}
	return calculate_transformation_table_value(table, top, bottom, left, right);
}
