/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "common/service_call.h"

namespace lcw {

/*
 * A change of POST /api/parameters, read from its JSON body:
 *   {"manual": {"c3": -0.08, ...}, "mode": 2}
 *   {"alignment": 0.5}
 *   {"defaults": true}
 * The values themselves (limits, read-only coefficients, which numbers
 * exist, the modes) are the service's to judge, so that its own reason is
 * what the page shows.
 */
struct change_request {
	std::vector<uint32_t> numbers; /* manual coefficients, 1 is c1 */
	std::vector<double> values;
	bool has_mode = false;
	int32_t mode = 0;
	bool has_alignment = false;
	double alignment = 0;
	bool defaults = false;
};

/* The largest body of a change, and how deep its JSON may nest. */
inline constexpr size_t max_change_bytes = 64 * 1024;
inline constexpr int max_json_depth = 16;

/*
 * Reads a change. False with the HTTP status (400: not JSON, not an
 * object, an unknown member, a wrong type; 422: something the service has
 * no method for) and a reason that names the member.
 */
bool parse_change(const char *data, size_t size, change_request &out, unsigned &status,
		  std::string &reason);

/*
 * Whether data nests arrays and objects at most max deep: checked before
 * the JSON parser, which descends recursively and would run out of stack
 * on a body of 64 KiB of "[".
 */
bool json_depth_within(const char *data, size_t size, int max);

/*
 * The one call of the service that makes the change whole: SetCoefficients
 * for coefficients alone (only those given), SetMode for the mode alone,
 * SetParameters for both (c1 up to the highest given, the others as
 * `manual` holds them now), SetAlignment, ResetToDefaults.
 */
lct::service_request change_call(const change_request &change, const std::vector<double> &manual);

} /* namespace lcw */
