/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "common/image.h"
#include "common/warp.h"

namespace lct {

/*
 * The pictures of preview beyond the plain corrected one, for an engineer
 * to read: the grid's source lines over the input, the input beside the
 * output, and a legend strip of the parameters. All are RGB.
 */

/*
 * The input, faded to a light plain background, with thick dark lines
 * through the source points of each grid row and column, and the outline
 * of the output frame (the sources of its border) thicker and red: the
 * part of the sensor image that the output shows.
 */
bool draw_grid_picture(const warp_grid &grid, const image &in, image &out);

/* left and right next to each other, with a gap, as RGB. */
bool side_by_side(const image &left, const image &right, image &out);

/* picture with a white strip below it holding lines of text, in capitals
 * (digits, letters and - . , : = ( ) + only; others become spaces). */
bool add_legend(const image &picture, const std::vector<std::string> &lines, image &out);

} /* namespace lct */
