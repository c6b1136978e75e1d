/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * A change of several settings that is saved once, for the service: each
 * of its methods is one change of the configuration, which a camera that
 * loses power mid-way, or a reader of the file, must see whole or not at
 * all. The exported setters save once each, so a change made of several
 * of them could be left half saved, and undoing a failed one through them
 * would save again.
 */

#include <stdint.h>

struct lc_settings_change {
	/* Manual coefficients, 0-based indices, by the rules of
	 * lens_correction_set_coefficients (applied after the defaults). */
	uint32_t count = 0;
	const uint32_t *indices = nullptr;
	const double *values = nullptr;
	/* Every coefficient to its default first, as
	 * lens_correction_set_default_coefficients does. */
	bool defaults = false;
	bool set_mode = false;
	uint32_t mode = 0; /* 0 to 2 */
	bool set_alignment = false;
	double alignment = 0.0; /* 0 to 1 */
};

/*
 * Checks the whole change, sets it in memory and saves the configuration
 * once. 0 when it is saved. -1 when an argument is refused (nothing has
 * changed) or when the save failed: the state is then put back in memory
 * exactly as it was, nothing is saved again, and the file holds what it
 * held before the call. -2 when alignment is asked for and the camera does
 * not support it (nothing has changed).
 */
int lc_settings_apply(const lc_settings_change &change);

/*
 * The automatic coefficients become the defaults, read-only ones
 * included, in memory only: the automatic correction corrects with the
 * camera's own values for its lens. 0, or -1 before a successful init.
 */
int lc_settings_seed_automatic(void);
