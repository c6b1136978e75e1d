/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "common/image.h"

namespace lcw {

/* The largest photo PUT /api/photo takes, as sent (JPEG or PNG). */
inline constexpr size_t max_photo_bytes = 32 * 1024 * 1024;

/*
 * The photo to correct, read from its JPEG or PNG data and brought to the
 * camera's image size as RGB (each pixel the nearest of the photo's; a
 * photo of the camera is of its size already), so that the optical axis
 * means on it what it means on the camera. False with the reason. Runs
 * off the main loop.
 */
bool camera_photo(const uint8_t *data, size_t size, uint32_t width, uint32_t height,
		  lct::image &out, uint32_t &photo_width, uint32_t &photo_height,
		  std::string &reason);

} /* namespace lcw */
