/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * What `set` was asked to do, read off the command line before the library
 * or the service is touched. The rules are those of lens-correctiond, so
 * that a change means the same with and without --service:
 * - coefficients are named c1 to cN, numbered from 1 as in the
 *   configuration's keys and in the service's SetCoefficients;
 * - a coefficient named twice takes the later value (every value is still
 *   checked);
 * - the alignment lies from 0 to 1; a value outside is refused, not clamped;
 * - an image side is from 1 to max_image_side pixels (session.h).
 */

#include <stdint.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "session/session.h"

namespace lct {

struct set_request {
	std::string what;
	std::vector<uint32_t> numbers; /* coefficients: 1 is c1 */
	std::vector<double> values;
	uint32_t x = 0; /* optical-axis */
	uint32_t y = 0;
	int32_t r = 0;
	image_size size = default_image_size;
	uint32_t mode = 0;
	double alignment = 0;
};

/* Throws a usage error that names what is wrong. */
set_request parse_set(const parsed_args &args);

/* "c3" for number 3. */
std::string coefficient_key(uint32_t number);

} /* namespace lct */
