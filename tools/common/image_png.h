/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "common/image.h"

namespace lct {

/* PNG through libpng: a whole file in memory in, an open stream out. */
bool read_png_data(const uint8_t *data, size_t size, image &out, std::string &error);
bool write_png_stream(FILE *stream, const image &img, std::string &error);

} /* namespace lct */
