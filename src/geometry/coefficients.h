/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

/* The four coefficients c1..c4 of the lens model, fixed point. */
struct lc_lens_coefficients {
	int32_t c1;
	int32_t c2;
	int32_t c3;
	int32_t c4;
};

/*
 * Coefficient entries 0 to 3 of the state, manual or automatic. Entries the
 * configuration does not hold count as 0, so a model with fewer terms is
 * the polynomial of those terms and nothing is read past the array.
 */
lc_lens_coefficients lc_manual_coefficients(void);
lc_lens_coefficients lc_automatic_coefficients(void);
