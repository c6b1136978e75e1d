/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "core/state.h"

/*
 * Reads the calibration file into the record s: the optical axis, or its
 * offsets when s.cfe_values_are_offsets is 1. read_optical_axis_cfe() is
 * this on the library state. 0, or -1.
 */
int read_optical_axis_cfe_into(lc_library_state &s);
