/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "common/image.h"

namespace lct {

/*
 * PNG through libpng. The header is the IHDR chunk, which a PNG file holds
 * right after its signature; ends_early is set when the data ends before
 * it. Decoding takes the whole file in memory.
 */
bool read_png_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		     std::string &error);
bool decode_png(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		image &out, std::string &error);
bool write_png_stream(FILE *stream, const image &img, std::string &error);

} /* namespace lct */
