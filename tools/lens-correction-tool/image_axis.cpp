/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "image_axis.h"

#include <string>

#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "tool_error.h"

namespace {

// Settles the optical axis for one run and makes sure that it lies within the image. use_image
// sets the image size first, then either takes the axis from --axis or checks the one the library
// already holds. Both the option's X,Y form and the configured axis are held to the same bounds by
// inside.
struct axis_point {
	int64_t x;
	int64_t y;
};

std::string size_text(image_size size)
{
	return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string inside_text(image_size size)
{
	return "x from 1 to " + std::to_string(size.width - 1) + ", y from 1 to " +
	       std::to_string(size.height - 1);
}

// Both borders are excluded: a width of 1920 accepts x from 1 to 1919 and refuses 0 and 1920.
bool inside(axis_point p, image_size size)
{
	return p.x >= 1 && p.y >= 1 && p.x < size.width && p.y < size.height;
}

axis_point parse_axis(const std::string &text, image_size size)
{
	// The halves round down, so a width of 1921 gives x = 960.
	if (text == "centre" || text == "center")
		return {size.width / 2, size.height / 2};
	const size_t comma = text.find(',');
	if (comma == std::string::npos)
		usage_error("--axis: '" + text + "' is not 'centre' or X,Y");
	// Splits at the first comma, so "960,540" gives 960 and 540. The cap of 32767 also keeps the
	// later narrowing to int32_t lossless.
	axis_point p{int_argument("--axis X", text.substr(0, comma), 1, 32767),
		     int_argument("--axis Y", text.substr(comma + 1), 1, 32767)};
	if (!inside(p, size))
		usage_error("--axis " + text + " lies outside the image " + size_text(size) + " (" +
			    inside_text(size) + ")");
	return p;
}

} /* namespace */

void use_image(const library_session &session, const parsed_args &args, image_size size)
{
	set_image_size(session, size);
	if (const std::string *text = args.value("axis")) {
		const axis_point p = parse_axis(*text, size);
		/* For this run only: the exported setter would save it (and
		 * refuses a read-only axis). */
		lc_set_axis_for_run(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
		return;
	}
	int32_t x = 0;
	int32_t y = 0;
	// Without --axis the configured axis is kept, but it may have been set for another image size:
	// (960, 540) does not fit a 640x480 image.
	lens_correction_get_optical_axis(&x, &y);
	if (!inside({x, y}, size))
		failure("the optical axis (" + std::to_string(x) + ", " + std::to_string(y) +
			") lies outside the image " + size_text(size) + " (" + inside_text(size) +
			"): it is in the pixels of another image size; give --axis centre or "
			"--axis X,Y for this run, or the camera's --width and --height");
}
