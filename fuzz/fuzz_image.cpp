/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The reading of image files that programs take from outside (a photo
 * uploaded to the tuning page, one given to preview or calibrate): the
 * header, the limits, then the pixels. Whatever the bytes, the reader
 * answers without a crash, a leak or a read beyond them, decodes nothing
 * beyond small limits (so that a file declaring a huge image costs no
 * memory), and a decoded image is what its header said it is.
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fuzz_target.h"

#include "common/image.h"

namespace {

void fail(const char *what)
{
	fprintf(stderr, "fuzz_image: %s\n", what);
	abort();
}

/* Small, so that each input decodes in a moment and a declared size above
 * them is refused unread. */
constexpr lct::image_limits fuzz_limits{1024, 1u << 18, 1u << 20};

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	lct::image_header header{};
	std::string error;
	const bool header_read = lct::read_image_header(data, size, header, error);
	if (!header_read && error.empty())
		fail("a refused header without a reason");
	const bool within = header_read && lct::check_image_limits(header, fuzz_limits, error);
	if (header_read && !within && error.empty())
		fail("a refused size without a reason");

	for (lct::image_colour colour : {lct::image_colour::as_stored, lct::image_colour::grey}) {
		lct::image img;
		std::string why;
		const bool read = lct::read_image_data(data, size, img, why, fuzz_limits, colour);
		if (read != within && read)
			fail("an image decoded whose header is refused or beyond the limits");
		if (!read) {
			if (why.empty())
				fail("a refused image without a reason");
			continue;
		}
		if (img.width != header.width || img.height != header.height)
			fail("the decoded size is not the header's");
		if (img.channels < 1 || img.channels > 4 ||
		    (colour == lct::image_colour::grey && img.channels != 1))
			fail("channels neither of the file nor grey");
		if (img.pixels.size() != size_t{img.width} * img.height * img.channels)
			fail("pixels and size disagree");
	}
	return 0;
}
