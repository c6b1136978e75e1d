/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "preview.h"

#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

#include "common/image_png.h"
#include "common/picked_pixels.h"
#include "common/preview_picture.h"
#include "common/warp.h"

namespace lcw {

namespace {

// A missing size is an error here, unlike a missing view or source, which have defaults. Both
// bounds are allowed: 16 and 3840 pass, 15 and 3841 do not.
bool side(const char *text, const char *name, uint32_t &out, std::string &reason)
{
	guint64 v = 0;
	if (!text || !g_ascii_string_to_unsigned(text, 10, min_preview_side, max_preview_side, &v,
						 nullptr)) {
		reason = std::string(name) + ": a whole number of pixels from " +
			 std::to_string(min_preview_side) + " to " +
			 std::to_string(max_preview_side) + " is needed";
		return false;
	}
	out = static_cast<uint32_t>(v);
	return true;
}

/* The corrected picture in bands of rows, one a thread. */
void warp_shown(const camera_view &v, const lct::image &source, const std::vector<uint32_t> &cols,
		const std::vector<uint32_t> &rows, lct::image &out, unsigned threads)
{
	const uint32_t h = out.height;
	// Below two rows a thread the split is not worth it, and the calling thread does it all. This
	// also covers threads being 0, which would otherwise divide by zero further down.
	if (threads <= 1 || h < 2 * threads) {
		lct::warp_pixels(v.grid, source, cols, rows, out, 0, h);
		return;
	}
	std::vector<std::thread> workers;
	// The calling thread takes band 0, so 3 threads start 2 workers. Each band ends on the same
	// expression the next begins with, leaving no gap or overlap: 100 rows give 0-33, 33-66 and
	// 66-100, the end excluded.
	for (unsigned t = 1; t < threads; t++)
		workers.emplace_back([&, t] {
			lct::warp_pixels(v.grid, source, cols, rows, out, h * t / threads,
					 h * (t + 1) / threads);
		});
	lct::warp_pixels(v.grid, source, cols, rows, out, 0, h / threads);
	// The workers use this function's arguments by reference, and a std::thread destroyed unjoined
	// ends the process, so all must be joined before returning.
	for (std::thread &w : workers)
		w.join();
}

bool encode_png(const lct::image &img, std::vector<uint8_t> &png, std::string &error)
{
	char *data = nullptr;
	size_t size = 0;
	FILE *stream = open_memstream(&data, &size);
	if (!stream) {
		error = "no memory for the picture";
		return false;
	}
	const bool ok = lct::write_png_stream(stream, img, error);
	// data and size are valid only after a flush or a close, so the stream is closed before they
	// are read. Closing can itself fail when the buffer cannot grow.
	const bool closed = fclose(stream) == 0;
	if (ok && closed)
		png.assign(data, data + size);
	// The buffer belongs to the caller of open_memstream and is freed whether or not the writing
	// worked.
	free(data);
	if (ok && !closed)
		error = "no memory for the picture";
	return ok && closed;
}

} /* namespace */

bool parse_preview_request(const char *width, const char *height, const char *view,
			   const char *source, preview_request &out, std::string &reason)
{
	if (!side(width, "width", out.width, reason) || !side(height, "height", out.height, reason))
		return false;
	// An absent view means corrected and an absent source, below, the chart; a value that is
	// present but unknown is refused. out may be partly filled by then.
	const std::string v = view ? view : "corrected";
	if (v == "corrected")
		out.view = preview_view::corrected;
	else if (v == "grid")
		out.view = preview_view::grid;
	else if (v == "side-by-side")
		out.view = preview_view::side_by_side;
	else {
		reason = "view: corrected, grid or side-by-side";
		return false;
	}
	const std::string s = source ? source : "chart";
	if (s != "chart" && s != "photo") {
		reason = "source: chart or photo";
		return false;
	}
	out.photo = s == "photo";
	return true;
}

bool render_picture(const camera_view &v, const lct::image &source, const preview_request &r,
		    unsigned threads, lct::image &out, std::string &error)
{
	// Set in advance for the plain false returns below. It stays set on success too, so error is
	// to be read only after a false return.
	error = "the picture does not fit in memory";
	if (v.grid.x.empty()) {
		error = "the library could not compute the table";
		return false;
	}
	const std::vector<uint32_t> cols = lct::nearest_pixels(v.width, r.width);
	const std::vector<uint32_t> rows = lct::nearest_pixels(v.height, r.height);
	if (r.view == preview_view::grid) {
		lct::image grid_picture;
		// The grid is drawn at full size and then reduced with the same cols and rows as the other
		// views.
		return lct::draw_grid_picture(v.grid, source, grid_picture) &&
		       lct::pick_pixels(grid_picture, cols, rows, out);
	}
	lct::image corrected;
	if (!lct::make_image(r.width, r.height, source.channels, corrected))
		return false;
	warp_shown(v, source, cols, rows, corrected, threads);
	if (r.view == preview_view::corrected) {
		out = std::move(corrected);
		return true;
	}
	// Picking the source with the same cols and rows makes both halves show the same camera
	// positions at the same size.
	lct::image shown_source;
	return lct::pick_pixels(source, cols, rows, shown_source) &&
	       lct::side_by_side(shown_source, corrected, out);
}

bool render_preview(const camera_view &v, const lct::image &source, const preview_request &r,
		    unsigned threads, std::vector<uint8_t> &png, std::string &error)
{
	lct::image out;
	return render_picture(v, source, r, threads, out, error) && encode_png(out, png, error);
}

} /* namespace lcw */
