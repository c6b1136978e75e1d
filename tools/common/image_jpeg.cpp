/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * JPEG photos through TurboJPEG, whose calls report errors by return value
 * (no longjmp across C++ frames). The header is checked against the image
 * limits before any pixel memory is taken; a warning of the decoder (data
 * ending early, corrupt data) stops the read rather than giving a picture
 * padded with grey.
 */
#include "common/image_jpeg.h"

#include <limits.h>
#include <turbojpeg.h>

#include <memory>

namespace lct {

namespace {

struct tj_destroy {
	void operator()(void *handle) const { tjDestroy(handle); }
};
using tj_handle = std::unique_ptr<void, tj_destroy>;

} /* namespace */

bool read_jpeg_data(const uint8_t *data, size_t size, image &out, std::string &error)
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
		error = std::string("broken JPEG: ") + tjGetErrorStr2(handle.get());
		return false;
	}
	/* Data that ends before the frame header parses as tables only. */
	if (width <= 0 || height <= 0) {
		error = "broken JPEG: no image header";
		return false;
	}
	if (static_cast<uint32_t>(width) > image_max_side ||
	    static_cast<uint32_t>(height) > image_max_side) {
		error = "image size " + std::to_string(width) + "x" + std::to_string(height) +
			" is not 1 to " + std::to_string(image_max_side) + " a side";
		return false;
	}
	/* The decoder has no CMYK to RGB conversion; such files come from
	 * print work, not from cameras. */
	if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
		error = "CMYK JPEG images are not supported";
		return false;
	}
	const bool grey = colourspace == TJCS_GRAY;
	if (!make_image(static_cast<uint32_t>(width), static_cast<uint32_t>(height), grey ? 1 : 3,
			out)) {
		error = "the image does not fit in memory";
		return false;
	}
	/* LIMITSCANS refuses a progressive file of more than 500 scans, whose
	 * decoding time has no useful bound. */
	const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
	if (tjDecompress2(handle.get(), data, size, out.pixels.data(), width, 0, height,
			  grey ? TJPF_GRAY : TJPF_RGB, flags) != 0) {
		error = std::string("broken JPEG: ") + tjGetErrorStr2(handle.get());
		out = image{};
		return false;
	}
	return true;
}

} /* namespace lct */
