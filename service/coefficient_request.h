/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* A change of manual coefficients asked for over the bus, checked in full
 * before anything is changed. */

#include <stdint.h>

#include <string>
#include <vector>

namespace lcd {

struct coefficient_request {
	std::vector<uint32_t> indices; /* 0-based: 0 is c1 */
	std::vector<double> values;
};

/*
 * Checks every entry: an existing coefficient, a finite value within its
 * limits (both inclusive, as the library takes them), and for a read-only
 * coefficient only its current value. Adds why each entry that is not
 * acceptable is not, in the entries' order, to `problems`; adds nothing
 * when the request can be applied whole.
 */
void check_coefficient_request(const coefficient_request &request,
			       std::vector<std::string> &problems);

} /* namespace lcd */
