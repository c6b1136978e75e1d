/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "cli/args.h"
#include "session/session.h"

namespace lct {

/*
 * What a command that computes the correction of the configuration
 * (table, point, fov, preview) does before it computes, in the library's
 * order: the image size, which lens_correction_init_table sets and every
 * calculation divides by, and the optical axis (use_image); then the
 * automatic coefficients of the run (--automatic); then it says on stderr
 * which values of the correction shown the library would refuse from a
 * caller (values_refused_from_callers). Nothing touches the coefficients
 * before the image size is set.
 */
void prepare_correction(const library_session &session, const parsed_args &args, image_size size);

/*
 * The coefficients of the correction shown (the manual ones in modes 0 and
 * 1, the automatic ones in mode 2) that the library computes with although
 * it would refuse them from a caller: a value outside its limits, a
 * read-only one away from its default. The file is the camera's word and
 * the camera computes with them; a change could not set them again. One
 * line each.
 */
std::vector<std::string> values_refused_from_callers();

} /* namespace lct */
