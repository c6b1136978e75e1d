/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The rules by which the coefficient setters change the state, in memory
 * only: shared by the exported setters, which then save, and by a change
 * of several settings that saves once (settings_change.h).
 */

#include <stdint.h>

#include "core/state.h"

/* The member of the entry that a getter or setter works on. */
using lc_coefficient_field = int32_t lc_coefficient::*;

/* The entries that may be touched: none while the library is not
 * initialised. */
uint32_t lc_usable_coefficients(void);

bool lc_coefficient_indices_valid(uint32_t count, const uint32_t *indices, uint32_t limit);

/*
 * Applies the pairs that the control data allows; the indices must be
 * valid. An entry without control data has no known limits and counts as
 * read-only. Both bounds are inclusive; a NaN value is never stored. True
 * when a value changed.
 */
bool lc_apply_coefficients(uint32_t count, const uint32_t *indices, const double *values,
			   lc_coefficient_field field);

/*
 * Every entry with control data takes its default in `field`, read-only
 * ones included; an entry without control data has no default and keeps
 * its value. True when a value changed.
 */
bool lc_coefficients_to_defaults(lc_coefficient_field field);
