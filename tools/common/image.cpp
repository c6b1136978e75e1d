/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/image.h"
#include "common/image_jpeg.h"
#include "common/image_png.h"

#include <glib.h>

#include <algorithm>

#include <new>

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

bool read_pnm(const uint8_t *data, size_t size, image &out, std::string &error);

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
/* Start of image and the first marker of every JPEG file. */
constexpr uint8_t jpeg_signature[3] = {0xff, 0xd8, 0xff};

} /* namespace */

bool read_image_data(const uint8_t *data, size_t size, image &out, std::string &error)
{
	if (size >= sizeof(png_signature) &&
	    std::equal(png_signature, png_signature + sizeof(png_signature), data))
		return read_png_data(data, size, out, error);
	if (size >= sizeof(jpeg_signature) &&
	    std::equal(jpeg_signature, jpeg_signature + sizeof(jpeg_signature), data))
		return read_jpeg_data(data, size, out, error);
	if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
		return read_pnm(data, size, out, error);
	error = "not a PNG, JPEG, binary PGM or binary PPM image";
	return false;
}

bool read_image_file(const std::string &path, image &out, std::string &error)
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	g_autoptr(GError) e = nullptr;
	if (!g_file_get_contents(path.c_str(), &content, &length, &e)) {
		error = e->message;
		return false;
	}
	if (!read_image_data(reinterpret_cast<const uint8_t *>(content), length, out, error)) {
		error = path + ": " + error;
		return false;
	}
	return true;
}

namespace {

/* The next header number of a PNM file, after blanks and comments. */
bool pnm_number(const uint8_t *data, size_t size, size_t &at, uint32_t &out)
{
	for (;;) {
		while (at < size && g_ascii_isspace(data[at]))
			at++;
		if (at < size && data[at] == '#') {
			while (at < size && data[at] != '\n')
				at++;
			continue;
		}
		break;
	}
	if (at >= size || !g_ascii_isdigit(data[at]))
		return false;
	uint64_t v = 0;
	while (at < size && g_ascii_isdigit(data[at])) {
		v = v * 10 + (data[at++] - '0');
		if (v > UINT32_MAX)
			return false;
	}
	out = static_cast<uint32_t>(v);
	return true;
}

bool read_pnm(const uint8_t *data, size_t size, image &out, std::string &error)
{
	const uint32_t channels = data[1] == '5' ? 1 : 3;
	size_t at = 2;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t maxval = 0;
	if (!pnm_number(data, size, at, width) || !pnm_number(data, size, at, height) ||
	    !pnm_number(data, size, at, maxval) || at >= size || !g_ascii_isspace(data[at])) {
		error = "broken PGM/PPM header";
		return false;
	}
	at++; /* the one blank before the samples */
	if (maxval == 0 || maxval > 65535) {
		error = "PGM/PPM maximum value " + std::to_string(maxval) + " is not 1 to 65535";
		return false;
	}
	if (width == 0 || height == 0 || width > image_max_side || height > image_max_side) {
		error = "image size " + std::to_string(width) + "x" + std::to_string(height) +
			" is not 1 to " + std::to_string(image_max_side) + " a side";
		return false;
	}
	const size_t sample_size = maxval > 255 ? 2 : 1;
	const size_t samples = size_t{width} * height * channels;
	if ((size - at) / sample_size < samples) {
		error = "PGM/PPM data ends early";
		return false;
	}
	if (!make_image(width, height, channels, out)) {
		error = "the image does not fit in memory";
		return false;
	}
	const uint8_t *s = data + at;
	for (size_t i = 0; i < samples; i++) {
		uint32_t v = sample_size == 2 ? uint32_t{s[2 * i]} << 8 | s[2 * i + 1] : s[i];
		if (v > maxval)
			v = maxval;
		out.pixels[i] =
			static_cast<uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval);
	}
	return true;
}

} /* namespace */

} /* namespace lct */
