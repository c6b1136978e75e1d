/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The two "(uuadii)" sets of the interface, read from the library:
 *  - the parameter set (GetParameters, LensCorrectionUpdated): mode, the
 *    manual coefficients, enabled, automatic; SetParameters takes members
 *    2 to 5 of it back;
 *  - the lens correction in use (GetLensCorrection): mode, the
 *    coefficients of that mode, the optical axis x and y in pixels.
 * Each returns a new floating tuple, or null when the library cannot give
 * its values.
 */

#include <glib.h>

namespace lcd {

GVariant *current_parameter_set(void);
GVariant *current_lens_correction(void);

} /* namespace lcd */
