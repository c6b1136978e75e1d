/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stddef.h>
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
/*
 * The most pixels an image file may declare: 2^25, 32 Mi pixels, an 8K
 * frame (7680 x 4320) and some room. Decoded as RGB that is 96 MiB, and a
 * preview holds about four pictures of that size; a camera's sensor for
 * this correction is smaller.
 */
constexpr uint64_t image_max_pixels = uint64_t{1} << 25;
/* The largest image file read: 256 MiB, room for a 16-bit PPM of
 * image_max_pixels. */
constexpr size_t image_max_file_bytes = size_t{1} << 28;

/* What an image file may declare before any of its pixels is decoded. */
struct image_limits {
	uint32_t max_side;
	uint64_t max_pixels;
	size_t max_file_bytes;
};
inline constexpr image_limits default_image_limits{image_max_side, image_max_pixels,
						   image_max_file_bytes};

enum class image_format { png, jpeg, pnm };

/* An image file's header: its format and its size. */
struct image_header {
	image_format format;
	uint32_t width;
	uint32_t height;
};

/* What the decoding gives: the image's own channels (a JPEG grey or RGB,
 * a PNG with its alpha), or grey alone. */
enum class image_colour { as_stored, grey };

/* A black image of that size; false when it does not fit in memory or the
 * size is 0 or beyond image_max_side. */
bool make_image(uint32_t width, uint32_t height, uint32_t channels, image &out);

/*
 * Images are read in three steps, so that a program can bound what it
 * decodes by what the file declares (a photo that says it is 40000 pixels
 * wide, a small PNG that says it is 16000 x 16000):
 *
 * 1. read_image_header: the format (PNG, JPEG or binary PGM/PPM, told
 *    apart by their first bytes) and the size, from the first bytes (PNG's
 *    IHDR, JPEG's frame header, the PGM/PPM header).
 * 2. check_image_limits: the size against the limits, before any pixel
 *    memory is taken.
 * 3. decode_image: the pixels. 16-bit samples and other maximum values
 *    become 8 bits, palettes RGB, PNG transparency an alpha channel; a
 *    JPEG is grey or RGB. Data that ends early or is corrupt is refused,
 *    never padded.
 *
 * Each is false with a one-line reason in error.
 */
bool read_image_header(const uint8_t *data, size_t size, image_header &out, std::string &error);
bool check_image_limits(const image_header &header, const image_limits &limits, std::string &error);
bool decode_image(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		  image &out, std::string &error);

/* The three steps on data in memory (an uploaded photo). */
bool read_image_data(const uint8_t *data, size_t size, image &out, std::string &error,
		     const image_limits &limits = default_image_limits,
		     image_colour colour = image_colour::as_stored);

/*
 * The same on a file, which must be a regular file of at most
 * limits.max_file_bytes (a FIFO, a device such as /dev/zero or a directory
 * is refused); the reasons start with the path.
 * read_image_file_header reads only as much of the file as its header
 * needs and checks the limits: a program that reads many photos checks
 * them all before it decodes any.
 */
bool read_image_file_header(const std::string &path, const image_limits &limits, image_header &out,
			    std::string &error);
bool read_image_file(const std::string &path, image &out, std::string &error,
		     const image_limits &limits = default_image_limits,
		     image_colour colour = image_colour::as_stored);

/* Writes img as an 8-bit PNG, whole or not at all (output_file). */
bool write_png_file(const std::string &path, const image &img, std::string &error,
		    int *err = nullptr);

} /* namespace lct */
