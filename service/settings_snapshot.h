/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The settings a method can change, taken before and after it, for the
 * log line that says what a caller changed.
 */

#include <stdint.h>

#include <string>
#include <vector>

namespace lcd {

struct settings_snapshot {
	int32_t mode = 0;
	double alignment = 0.0;
	std::vector<double> manual;
	std::vector<double> automatic;
};

/* False when the library cannot give its values. */
bool take_snapshot(settings_snapshot &snapshot);

/* "mode 1 to 2, c3 -0.25 to 0.5", every value that differs; "nothing"
 * when none does. */
std::string describe_change(const settings_snapshot &before, const settings_snapshot &after);

} /* namespace lcd */
