/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

#include "camera_view.h"

namespace lcw {

/* The table of GET /api/table?format=csv, in the columns of
 * lens-correction-tool table --format csv: grid row, grid column, output
 * x and y, source x and y in pixels. */
std::string table_csv(const camera_view &v);

} /* namespace lcw */
