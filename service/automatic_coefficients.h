/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

namespace lcd {

/*
 * Gives the automatic correction its coefficients: each coefficient's
 * default, the camera's own value for its lens, in memory only. Called
 * once at start, after the library has read the configuration.
 */
void seed_automatic_coefficients(void);

} /* namespace lcd */
