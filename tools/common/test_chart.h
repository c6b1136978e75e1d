/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "common/image.h"

namespace lct {

/*
 * The built-in RGB test chart: a checkerboard of 40-pixel squares, circles
 * round the image centre every 120 pixels of radius, and a frame along the
 * edges. False when it does not fit in memory.
 */
bool make_test_chart(uint32_t width, uint32_t height, image &out);

} /* namespace lct */
