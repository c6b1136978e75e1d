/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Binary PGM (P5) and PPM (P6): a text header, then the samples. */
#include "common/image_pnm.h"

#include <glib.h>

namespace lct {

namespace {

// Reads binary PGM and PPM files into 8-bit grey or RGB pictures. pnm_layout_of parses the text
// header, one pnm_number at a time, into a pnm_layout that also says where the samples start. Both
// public functions go through it: read_pnm_header reports the size, and decode_pnm parses again,
// checks the result against the header it is given, and scales the samples.
struct pnm_layout {
	uint32_t channels; /* 1 for P5, 3 for P6 */
	uint32_t width;
	uint32_t height;
	uint32_t maxval;
	size_t samples_at; /* offset of the first sample */
};

// ends_early is kept apart from broken because more data could still complete the header.
enum class parse { ok, broken, ends_early };

/* The next header number of a PNM file, after blanks and comments. */
parse pnm_number(const uint8_t *data, size_t size, size_t &at, uint32_t &out)
{
	// Blanks and comments may alternate, so after each comment the blanks are skipped again.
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
	if (at >= size)
		return parse::ends_early;
	if (!g_ascii_isdigit(data[at]))
		return parse::broken;
	// v is at most UINT32_MAX before each step, so ten times it plus a digit fits 64 bits.
	// 4294967296 is refused at its last digit.
	uint64_t v = 0;
	while (at < size && g_ascii_isdigit(data[at])) {
		v = v * 10 + (data[at++] - '0');
		if (v > UINT32_MAX)
			return parse::broken;
	}
	out = static_cast<uint32_t>(v);
	return parse::ok;
}

parse pnm_layout_of(const uint8_t *data, size_t size, pnm_layout &l)
{
	if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
		return parse::broken;
	l.channels = data[1] == '5' ? 1 : 3;
	size_t at = 2;
	for (uint32_t *n : {&l.width, &l.height, &l.maxval}) {
		const parse p = pnm_number(data, size, at, *n);
		if (p != parse::ok)
			return p;
	}
	/* The one blank before the samples. */
	if (at >= size)
		return parse::ends_early;
	if (!g_ascii_isspace(data[at]))
		return parse::broken;
	// Only one blank is skipped, as the first sample may itself have the value of a blank. For "P5
	// 4 2 255" and a newline this is 11. It is at most size, so size - samples_at cannot wrap.
	l.samples_at = at + 1;
	return parse::ok;
}

/* The luma of ITU-R BT.601, as JPEG's Y and OpenCV's grey: 14 fraction bits. */
uint8_t grey_of(uint32_t r, uint32_t g, uint32_t b)
{
	// The weights add up to 16384, which is 1 << 14, so white stays 255; 8192 is one half, for
	// rounding.
	return static_cast<uint8_t>((r * 4899 + g * 9617 + b * 1868 + 8192) >> 14);
}

} /* namespace */

bool read_pnm_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		     std::string &error)
{
	pnm_layout l{};
	const parse p = pnm_layout_of(data, size, l);
	ends_early = p == parse::ends_early;
	if (p != parse::ok) {
		error = "broken PGM/PPM header";
		return false;
	}
	if (l.maxval == 0 || l.maxval > 65535) {
		error = "PGM/PPM maximum value " + std::to_string(l.maxval) + " is not 1 to 65535";
		return false;
	}
	out = {image_format::pnm, l.width, l.height};
	return true;
}

bool decode_pnm(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		image &out, std::string &error)
{
	pnm_layout l{};
	if (pnm_layout_of(data, size, l) != parse::ok || l.width != header.width ||
	    l.height != header.height || l.maxval == 0 || l.maxval > 65535) {
		error = "broken PGM/PPM header";
		return false;
	}
	const size_t sample_size = l.maxval > 255 ? 2 : 1;
	const size_t pixels = size_t{l.width} * l.height;
	// Dividing the data size avoids overflow in multiplying up the pixels. A 4x2 P6 file with
	// one-byte samples and 23 bytes of data has 23 / 3 = 7 whole pixels, fewer than 8.
	if ((size - l.samples_at) / sample_size / l.channels < pixels) {
		error = "PGM/PPM data ends early";
		return false;
	}
	const bool grey = colour == image_colour::grey || l.channels == 1;
	if (!make_image(l.width, l.height, grey ? 1 : l.channels, out)) {
		error = "the image does not fit in memory";
		return false;
	}
	const uint8_t *s = data + l.samples_at;
	auto sample = [&](size_t i) {
		uint32_t v = sample_size == 2 ? uint32_t{s[2 * i]} << 8 | s[2 * i + 1] : s[i];
		// A sample above maxval would scale past 255 and wrap in the cast to a byte.
		if (v > l.maxval)
			v = l.maxval;
		// Rounded to the nearest: 512 of 1023 gives (130560 + 511) / 1023 = 128.
		return l.maxval == 255 ? v : (v * 255 + l.maxval / 2) / l.maxval;
	};
	// Samples and output bytes match one to one here; only a colour file wanted in grey goes on to
	// the loop below.
	if (!grey || l.channels == 1) {
		for (size_t i = 0; i < pixels * l.channels; i++)
			out.pixels[i] = static_cast<uint8_t>(sample(i));
		return true;
	}
	for (size_t i = 0; i < pixels; i++)
		out.pixels[i] = grey_of(sample(3 * i), sample(3 * i + 1), sample(3 * i + 2));
	return true;
}

} /* namespace lct */
