/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Image files: the format told by the first bytes, the header read, the
 * limits checked, then the pixels decoded by the format's reader; files
 * read as the library reads its configuration (regular files, bounded).
 */
#include "common/image.h"
#include "common/image_jpeg.h"
#include "common/image_png.h"
#include "common/image_pnm.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>

#include <new>

#include "lens_correction_programs.h"

namespace lct {

bool make_image(uint32_t width, uint32_t height, uint32_t channels, image &out)
{
	if (width == 0 || height == 0 || width > image_max_side || height > image_max_side ||
	    channels == 0 || channels > 4)
		return false;
	try {
		out.pixels.assign(size_t{width} * height * channels, 0);
	} catch (const std::bad_alloc &) {
		return false;
	}
	out.width = width;
	out.height = height;
	out.channels = channels;
	return true;
}

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
/* Start of image and the first marker of every JPEG file. */
constexpr uint8_t jpeg_signature[3] = {0xff, 0xd8, 0xff};
/* The start of a file read for its header: most photos' headers, their
 * Exif data included, lie in it; the rest is read where one does not. */
constexpr size_t header_prefix_bytes = 64 * 1024;

bool header_of(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
	       std::string &error)
{
	ends_early = false;
	if (size >= sizeof(png_signature) &&
	    std::equal(png_signature, png_signature + sizeof(png_signature), data))
		return read_png_header(data, size, out, ends_early, error);
	if (size >= sizeof(jpeg_signature) &&
	    std::equal(jpeg_signature, jpeg_signature + sizeof(jpeg_signature), data))
		return read_jpeg_header(data, size, out, ends_early, error);
	if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
		return read_pnm_header(data, size, out, ends_early, error);
	error = "not a PNG, JPEG, binary PGM or binary PPM image";
	return false;
}

std::string size_text(const image_header &h)
{
	return std::to_string(h.width) + "x" + std::to_string(h.height);
}

/* A regular file's first `limit` bytes; more tells whether it holds more. */
char *read_file_start(const std::string &path, size_t limit, gsize &length, bool &more,
		      std::string &error)
{
	g_autoptr(GError) e = nullptr;
	char *data = lc_read_regular_file(path.c_str(), limit, &length, &more, &e);
	if (!data)
		error = e->message;
	return data;
}

std::string too_large(const std::string &path, size_t limit)
{
	return path + ": the file is larger than " + std::to_string(limit) +
	       " bytes, the most an image file may have here";
}

/* A file's size from the file system, so that a file beyond the limit is
 * refused before it is read; the read itself stops at the limit too. */
bool file_within(const std::string &path, size_t limit, std::string &error)
{
	GStatBuf st;
	if (g_stat(path.c_str(), &st) == 0 && st.st_size > 0 &&
	    static_cast<guint64>(st.st_size) > limit) {
		error = too_large(path, limit);
		return false;
	}
	return true;
}

} /* namespace */

bool read_image_header(const uint8_t *data, size_t size, image_header &out, std::string &error)
{
	bool ends_early = false;
	return header_of(data, size, out, ends_early, error);
}

bool check_image_limits(const image_header &h, const image_limits &limits, std::string &error)
{
	if (h.width == 0 || h.height == 0 || h.width > limits.max_side ||
	    h.height > limits.max_side) {
		error = "image size " + size_text(h) + " is not 1 to " +
			std::to_string(limits.max_side) + " a side";
		return false;
	}
	const uint64_t pixels = uint64_t{h.width} * h.height;
	if (pixels > limits.max_pixels) {
		error = "image size " + size_text(h) + " is " + std::to_string(pixels) +
			" pixels, more than the " + std::to_string(limits.max_pixels) +
			" an image may have here";
		return false;
	}
	return true;
}

bool decode_image(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		  image &out, std::string &error)
{
	switch (header.format) {
	case image_format::png:
		return decode_png(data, size, header, colour, out, error);
	case image_format::jpeg:
		return decode_jpeg(data, size, header, colour, out, error);
	case image_format::pnm:
		return decode_pnm(data, size, header, colour, out, error);
	}
	error = "not a PNG, JPEG, binary PGM or binary PPM image";
	return false;
}

bool read_image_data(const uint8_t *data, size_t size, image &out, std::string &error,
		     const image_limits &limits, image_colour colour)
{
	image_header h{};
	if (size > limits.max_file_bytes) {
		error = "the image data is larger than " + std::to_string(limits.max_file_bytes) +
			" bytes, the most an image file may have here";
		return false;
	}
	return read_image_header(data, size, h, error) && check_image_limits(h, limits, error) &&
	       decode_image(data, size, h, colour, out, error);
}

bool read_image_file_header(const std::string &path, const image_limits &limits, image_header &out,
			    std::string &error)
{
	if (!file_within(path, limits.max_file_bytes, error))
		return false;
	gsize length = 0;
	bool more = false;
	g_autofree char *start = read_file_start(
		path, std::min(header_prefix_bytes, limits.max_file_bytes), length, more, error);
	if (!start)
		return false;
	bool ends_early = false;
	bool ok =
		header_of(reinterpret_cast<const uint8_t *>(start), length, out, ends_early, error);
	if (!ok && ends_early && more) {
		g_clear_pointer(&start, g_free);
		start = read_file_start(path, limits.max_file_bytes, length, more, error);
		if (!start)
			return false;
		if (more) {
			error = too_large(path, limits.max_file_bytes);
			return false;
		}
		ok = header_of(reinterpret_cast<const uint8_t *>(start), length, out, ends_early,
			       error);
	}
	if (!ok || !check_image_limits(out, limits, error)) {
		error = path + ": " + error;
		return false;
	}
	return true;
}

bool read_image_file(const std::string &path, image &out, std::string &error,
		     const image_limits &limits, image_colour colour)
{
	if (!file_within(path, limits.max_file_bytes, error))
		return false;
	gsize length = 0;
	bool more = false;
	g_autofree char *content =
		read_file_start(path, limits.max_file_bytes, length, more, error);
	if (!content)
		return false;
	if (more) {
		error = too_large(path, limits.max_file_bytes);
		return false;
	}
	if (!read_image_data(reinterpret_cast<const uint8_t *>(content), length, out, error, limits,
			     colour)) {
		error = path + ": " + error;
		return false;
	}
	return true;
}

} /* namespace lct */
