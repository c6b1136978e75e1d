/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <turbojpeg.h>

#include <string>

#include "common/image.h"

namespace lc_test {

/* img (1 or 3 channels) as a baseline JPEG file made by libjpeg-turbo; ""
 * when it cannot be encoded. */
inline std::string jpeg_of(const lct::image &img, int quality = 95)
{
	tjhandle tj = tjInitCompress();
	if (!tj)
		return "";
	const bool grey = img.channels == 1;
	unsigned char *data = nullptr;
	unsigned long size = 0;
	std::string out;
	if (tjCompress2(tj, img.pixels.data(), static_cast<int>(img.width), 0,
			static_cast<int>(img.height), grey ? TJPF_GRAY : TJPF_RGB, &data, &size,
			grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0) == 0)
		out.assign(reinterpret_cast<const char *>(data), size);
	tjFree(data);
	tjDestroy(tj);
	return out;
}

/* The offset of a JPEG's frame header (SOF0) marker, or npos. */
inline size_t jpeg_frame_header(const std::string &jpeg)
{
	return jpeg.find("\xff\xc0");
}

/* A copy of a JPEG whose frame header claims width x height. */
inline std::string jpeg_claiming(std::string jpeg, uint32_t width, uint32_t height)
{
	const size_t sof = jpeg_frame_header(jpeg);
	if (sof == std::string::npos)
		return "";
	/* marker, length (2), precision (1), height (2), width (2) */
	jpeg[sof + 5] = static_cast<char>(height >> 8);
	jpeg[sof + 6] = static_cast<char>(height & 0xff);
	jpeg[sof + 7] = static_cast<char>(width >> 8);
	jpeg[sof + 8] = static_cast<char>(width & 0xff);
	return jpeg;
}

} /* namespace lc_test */
