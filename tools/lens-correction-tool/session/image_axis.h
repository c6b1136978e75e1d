/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "cli/args.h"
#include "session/session.h"

namespace lct {

/*
 * The image a calculation is for, and where its optical axis is. The saved
 * axis is in the pixels of the camera's image; on an image of another size
 * (a smaller --width, a photo of its own size) it may lie outside, and
 * every result would be nonsense. So the axis must lie inside the image,
 * or --axis places it for the run:
 *   --axis centre   the centre of the image (width / 2, height / 2)
 *   --axis X,Y      the pixel (X, Y), inside the image
 * The axis given is for the run only: nothing is saved.
 */
inline constexpr option_spec axis_option{"axis", 0, true};

/* Sets the image size (set_image_size) and places or checks the axis;
 * throws a failure that names the axis and the image size. */
void use_image(const library_session &session, const parsed_args &args, image_size size);

} /* namespace lct */
