/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The library's current values, read through its exported getters. */

#include <stdint.h>

#include <vector>

#include "lens_correction.h"

namespace lcd {

/* The manual, respectively automatic, coefficients c1 to cN; false when the
 * library cannot give them. */
bool manual_coefficients(std::vector<double> &values);
bool automatic_coefficients(std::vector<double> &values);

/* The limits of every coefficient. A coefficient without limits counts as
 * read-only, as the library treats it. */
bool coefficient_limits(std::vector<lens_correction_coefficient_control_data> &limits);

bool alignment_supported(void);

/* "c3" for index 2, as the configuration names it. */
struct coefficient_name {
	char text[16];
	explicit coefficient_name(uint32_t index);
};

/* The shortest text that reads back as the same double. */
struct number_text {
	char text[32];
	explicit number_text(double value);
};

} /* namespace lcd */
