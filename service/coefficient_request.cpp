/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "coefficient_request.h"

#include <math.h>

#include "lens_correction.h"
#include "library_view.h"

namespace lcd {

void check_coefficient_request(const coefficient_request &request,
			       std::vector<std::string> &problems)
{
	std::vector<double> current;
	std::vector<lens_correction_coefficient_control_data> limits;
	if (!manual_coefficients(current) || !coefficient_limits(limits)) {
		problems.push_back("the coefficients cannot be read");
		return;
	}
	const size_t n = current.size();

	for (size_t i = 0; i < request.indices.size(); i++) {
		const uint32_t index = request.indices[i];
		const double v = request.values[i];
		const coefficient_name name(index);
		const number_text value(v);

		if (index >= n) {
			if (n == 0)
				problems.push_back(std::string("there is no coefficient ") +
						   name.text + ": the camera has none");
			else
				problems.push_back(std::string("there is no coefficient ") +
						   name.text + ": the camera has c1 to " +
						   coefficient_name(n - 1).text);
			continue;
		}
		if (!isfinite(v)) {
			problems.push_back(std::string(name.text) + " = " + value.text +
					   " is not a finite number");
			continue;
		}

		const lens_correction_coefficient_control_data &limit = limits[index];
		/* The library would skip such a pair silently; over the bus the
		 * caller is told. Its own value is accepted, so that a parameter
		 * set read from the service can be sent back as it is. */
		if (limit.read_only != 0) {
			if (v != current[index])
				problems.push_back(std::string(name.text) +
						   " is read-only: it stays " +
						   number_text(current[index]).text);
			continue;
		}
		if (!(v >= limit.min_value && v <= limit.max_value))
			problems.push_back(std::string(name.text) + " = " + value.text +
					   " is outside its limits " +
					   number_text(limit.min_value).text + " to " +
					   number_text(limit.max_value).text);
	}
}

} /* namespace lcd */
