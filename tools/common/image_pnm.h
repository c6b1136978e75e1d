/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>

#include "common/image.h"

namespace lct {

/*
 * Binary PGM (P5) and PPM (P6). The header is the text before the samples;
 * ends_early is set when the data ends within it.
 */
bool read_pnm_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		     std::string &error);
bool decode_pnm(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		image &out, std::string &error);

} /* namespace lct */
