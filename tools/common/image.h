/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lct {

/*
 * An 8-bit image: rows from the top, each row `width` pixels of `channels`
 * interleaved samples (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
 */
struct image {
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t channels = 0;
	std::vector<uint8_t> pixels;

	uint8_t *row(uint32_t y) { return pixels.data() + size_t{y} * width * channels; }
	const uint8_t *row(uint32_t y) const
	{
		return pixels.data() + size_t{y} * width * channels;
	}
};

/* The largest side an image may have here. */
constexpr uint32_t image_max_side = 16384;

/* A black image of that size; false when it does not fit in memory or the
 * size is 0 or beyond image_max_side. */
bool make_image(uint32_t width, uint32_t height, uint32_t channels, image &out);

/*
 * Reads a PNG, a JPEG or a binary PGM (P5) or PPM (P6) image, told apart by
 * their first bytes. 16-bit samples and other maximum values are brought to
 * 8 bits; palettes become RGB, transparency an alpha channel; a JPEG becomes
 * grey or RGB. False with a one-line reason in error.
 */
bool read_image_file(const std::string &path, image &out, std::string &error);
bool read_image_data(const uint8_t *data, size_t size, image &out, std::string &error);

/* Writes img as an 8-bit PNG, whole or not at all (output_file). */
bool write_png_file(const std::string &path, const image &img, std::string &error,
		    int *err = nullptr);

} /* namespace lct */
