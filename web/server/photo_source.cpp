/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "photo_source.h"

#include "common/picked_pixels.h"

namespace lcw {

namespace {

/* RGB from grey, grey and alpha, or RGBA (the alpha dropped). */
bool as_rgb(const lct::image &in, lct::image &out)
{
	if (in.channels == 3) {
		out = in;
		return true;
	}
	if (!lct::make_image(in.width, in.height, 3, out))
		return false;
	const size_t n = size_t{in.width} * in.height;
	for (size_t i = 0; i < n; i++)
		for (uint32_t c = 0; c < 3; c++)
			out.pixels[i * 3 + c] =
				in.pixels[i * in.channels + (in.channels >= 3 ? c : 0)];
	return true;
}

} /* namespace */

bool camera_photo(const uint8_t *data, size_t size, uint32_t width, uint32_t height,
		  lct::image &out, uint32_t &photo_width, uint32_t &photo_height,
		  std::string &reason)
{
	const bool jpeg = size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
	const bool png =
		size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
	if (!jpeg && !png) {
		reason = "the photo is not a JPEG or PNG image";
		return false;
	}
	/* The image reader's bounds on sides and pixels, checked from the
	 * header before anything is decoded, and the upload's on its bytes. */
	const lct::image_limits limits{lct::image_max_side, lct::image_max_pixels,
				       max_photo_bytes};
	lct::image photo;
	if (!lct::read_image_data(data, size, photo, reason, limits)) {
		reason = "the photo cannot be read: " + reason;
		return false;
	}
	photo_width = photo.width;
	photo_height = photo.height;
	lct::image rgb;
	if (!as_rgb(photo, rgb)) {
		reason = "the photo does not fit in memory";
		return false;
	}
	photo = lct::image{};
	if (rgb.width == width && rgb.height == height) {
		out = std::move(rgb);
		return true;
	}
	if (!lct::pick_pixels(rgb, lct::nearest_pixels(rgb.width, width),
			      lct::nearest_pixels(rgb.height, height), out)) {
		reason = "the photo does not fit in memory";
		return false;
	}
	return true;
}

} /* namespace lcw */
