/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "camera_view.h"
#include "common/image.h"

namespace lcw {

enum class preview_view {
	corrected,    /* the picture as the warping hardware gives it */
	grid,	      /* the table's grid lines over the source, and the output's outline */
	side_by_side, /* the source beside the corrected picture */
};

struct preview_request {
	uint32_t width = 0; /* of each picture shown */
	uint32_t height = 0;
	preview_view view = preview_view::corrected;
	bool photo = false; /* the uploaded photo, else the test chart */
};

/* The bounds of a picture's size, each side. */
inline constexpr uint32_t min_preview_side = 16;
inline constexpr uint32_t max_preview_side = 3840;

/*
 * Reads width, height, view and source of GET /api/preview.png; false
 * with the reason.
 */
bool parse_preview_request(const char *width, const char *height, const char *view,
			   const char *source, preview_request &out, std::string &reason);

/*
 * The picture as PNG data, by the tool's preview code at the camera's
 * image size, shown at the size asked for: the corrected picture computed
 * at the camera pixels nearest to those shown (exactly the hardware's
 * pixels there), the grid picture drawn at the camera's size and picked
 * likewise. source is RGB at the camera's size. threads share the work.
 * False with a message when it does not fit in memory.
 */
bool render_preview(const camera_view &view, const lct::image &source, const preview_request &r,
		    unsigned threads, std::vector<uint8_t> &png, std::string &error);

/* The same up to the picture, before PNG encoding (for the benchmark). */
bool render_picture(const camera_view &view, const lct::image &source, const preview_request &r,
		    unsigned threads, lct::image &out, std::string &error);

} /* namespace lcw */
