/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Eight grid points of a table row at once, for 16 fraction bits, where the
 * processor has the vector unit for it (AVX2 on x86-64). Every lane runs
 * the steps of the scalar loop with the same roundings and wrap-arounds, so
 * the entries are the same bytes; the scalar loop stays the reference, and
 * the only path on other processors and with the platform's fixed-point
 * maths.
 */

#include <stdint.h>

#include "geometry/point_model.h"

/* Whether lc_table_write_eight runs on this processor, and is not turned
 * off (tests turn it off to check the scalar loop on the same machine). */
bool lc_table_vectors_available(void);
extern bool lc_table_vectors_enabled;

/*
 * The entries of the eight columns from column_offsets[0] and
 * column_squares[0] in the row with the given terms, with the corner
 * factor q, at 16 fraction bits. False, with nothing written, when one of
 * the eight has a sum of squares that wrapped below 0, whose root the
 * scalar steps take.
 */
bool lc_table_write_eight(uint8_t *entries, const int32_t *column_offsets,
			  const int32_t *column_squares, int32_t row_offset, int32_t row_square,
			  const lc_point_model &m, int32_t q, uint32_t shift);
