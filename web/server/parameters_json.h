/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

#include "camera_view.h"

namespace lcw {

/*
 * The parameter set of GET /api/parameters, of the answer to a change and
 * of each "parameters" event, as one JSON object (its members are listed
 * in lens-correction-web(8)). "manual" holds the coefficients by name, as
 * a change gives them, so that what was read can be sent back.
 */
std::string parameters_json(const camera_view &v);

/* "c3" for the coefficient of index 2. */
std::string coefficient_name(size_t index);

} /* namespace lcw */
