/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include "core/state.h"

/*
 * The two arrays of a state record: the coefficients (each entry owning its
 * control record) and the devices. An array exists exactly when its
 * capacity is non-zero; the count in use never exceeds the capacity.
 */

/* Releases both arrays with every control record; counts and capacities
 * become 0. */
void lc_state_release_arrays(lc_library_state &s);
/* The same for the device array alone. */
void lc_state_release_devices(lc_library_state &s);

/*
 * Gives `to` arrays of its own with the contents of the arrays of `from`
 * (control records copied too), same counts and capacities. Whatever
 * arrays `to` pointed at are not released. False when memory ran out; `to`
 * then has no arrays.
 */
bool lc_state_copy_arrays(const lc_library_state &from, lc_library_state &to);

/*
 * Room for n coefficient entries. An array that holds n already is kept as
 * it is; a smaller one grows, its entries kept and the new ones zero with
 * no control record. Without an array one of n zero entries is created,
 * which for n = 0 yields none: false. False also when memory ran out, the
 * array then unchanged.
 */
bool lc_coefficients_reserve(lc_library_state &s, uint32_t n);

/* The same for n device entries. */
bool lc_devices_reserve(lc_library_state &s, uint32_t n);
