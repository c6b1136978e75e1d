/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * JPEG photos through TurboJPEG, whose calls report errors by return value
 * (no longjmp across C++ frames). The header is found by walking the
 * segments to the frame header, so that a file's size is known from its
 * first bytes; the decoder reads it again and must agree. A warning of the
 * decoder (data ending early, corrupt data) stops the read rather than
 * giving a picture padded with grey.
 */
#include "common/image_jpeg.h"

#include <limits.h>
#include <string.h>
#include <turbojpeg.h>

#include <memory>

namespace lct {

namespace {

struct tj_destroy {
	void operator()(void *handle) const { tjDestroy(handle); }
};
using tj_handle = std::unique_ptr<void, tj_destroy>;

/* The frame headers SOF0 to SOF15; C4 (DHT), C8 (JPG) and CC (DAC) are
 * other segments. */
bool is_frame_header(uint8_t marker)
{
	return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
	       marker != 0xcc;
}

/* Markers without a length: TEM and RST0 to RST7. */
bool stands_alone(uint8_t marker)
{
	return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

unsigned be16(const uint8_t *p)
{
	return unsigned{p[0]} << 8 | p[1];
}

/* The decoder's reason, in the words of this program where libjpeg's own
 * would puzzle (it says "Premature end of JPEG file" of a cut file). */
std::string decoder_reason(void *handle)
{
	const char *why = tjGetErrorStr2(handle);
	if (strcmp(why, "Premature end of JPEG file") == 0)
		return "the data ends early";
	return why;
}

} /* namespace */

bool read_jpeg_header(const uint8_t *data, size_t size, image_header &out, bool &ends_early,
		      std::string &error)
{
	ends_early = false;
	auto early = [&] {
		ends_early = true;
		error = "broken JPEG: the data ends before the frame header";
		return false;
	};
	size_t at = 2; /* after the start of image */
	for (;;) {
		if (at >= size)
			return early();
		if (data[at] != 0xff) {
			error = "broken JPEG: no marker where a segment should start";
			return false;
		}
		while (at < size && data[at] == 0xff) /* fill bytes */
			at++;
		if (at >= size)
			return early();
		const uint8_t marker = data[at++];
		if (stands_alone(marker))
			continue;
		if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) {
			error = "broken JPEG: no frame header before the image data";
			return false;
		}
		if (size - at < 2)
			return early();
		const unsigned length = be16(data + at);
		if (length < 2) {
			error = "broken JPEG: a segment length below 2";
			return false;
		}
		if (is_frame_header(marker)) {
			/* length, precision, height, width */
			if (size - at < 7)
				return early();
			const uint32_t height = be16(data + at + 3);
			const uint32_t width = be16(data + at + 5);
			/* A height of 0 leaves it to a later DNL marker, which
			 * libjpeg does not read. */
			if (width == 0 || height == 0) {
				error = "broken JPEG: the frame header gives a size of " +
					std::to_string(width) + "x" + std::to_string(height);
				return false;
			}
			out = {image_format::jpeg, width, height};
			return true;
		}
		if (size - at < length)
			return early();
		at += length;
	}
}

bool decode_jpeg(const uint8_t *data, size_t size, const image_header &header, image_colour colour,
		 image &out, std::string &error)
{
	if (size > ULONG_MAX) {
		error = "the JPEG file is too large";
		return false;
	}
	const tj_handle handle{tjInitDecompress()};
	if (!handle) {
		error = std::string("cannot start the JPEG decoder: ") + tjGetErrorStr2(nullptr);
		return false;
	}
	int width = 0;
	int height = 0;
	int subsampling = 0;
	int colourspace = 0;
	if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling,
				&colourspace) != 0) {
		error = "broken JPEG: " + decoder_reason(handle.get());
		return false;
	}
	if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) != header.width ||
	    static_cast<uint32_t>(height) != header.height) {
		error = "broken JPEG: the decoder reads a size of " + std::to_string(width) + "x" +
			std::to_string(height) + " where the frame header gives " +
			std::to_string(header.width) + "x" + std::to_string(header.height);
		return false;
	}
	/* The decoder has no CMYK to RGB conversion; such files come from
	 * print work, not from cameras. */
	if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
		error = "CMYK JPEG images are not supported";
		return false;
	}
	/* Grey from a colour JPEG is its Y, as OpenCV's imread gives it. */
	const bool grey = colourspace == TJCS_GRAY || colour == image_colour::grey;
	if (!make_image(header.width, header.height, grey ? 1 : 3, out)) {
		error = "the image does not fit in memory";
		return false;
	}
	/* LIMITSCANS refuses a progressive file of more than 500 scans, whose
	 * decoding time has no useful bound. */
	const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
	if (tjDecompress2(handle.get(), data, size, out.pixels.data(), width, 0, height,
			  grey ? TJPF_GRAY : TJPF_RGB, flags) != 0) {
		error = "broken JPEG: " + decoder_reason(handle.get());
		out = image{};
		return false;
	}
	return true;
}

} /* namespace lct */
