/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>

#include "common/image.h"

namespace lct {

/* JPEG through libjpeg-turbo: a whole file in memory in, grey or RGB out. */
bool read_jpeg_data(const uint8_t *data, size_t size, image &out, std::string &error);

} /* namespace lct */
