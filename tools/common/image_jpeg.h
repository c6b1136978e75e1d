/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>

#include "common/image.h"

namespace lct {

/*
 * JPEG through libjpeg-turbo. The header is the frame header (SOFn), found
 * by walking the segments before it; ends_early is set when the data ends
 * before it (a photo's Exif data may come first). Decoding takes the whole
 * file in memory and gives grey or RGB.
 */
bool read_jpeg_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		      std::string &error);
bool decode_jpeg(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		 image &out, std::string &error);

} /* namespace lct */
