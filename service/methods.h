/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The methods of "com.tovo.LensCorrection", on the library's state. */

#include <glib.h>

#include "outcome.h"

namespace lcd {

/* Runs the method `name` with its argument tuple (the empty tuple for a
 * method without arguments). Refuses arguments of another type. */
outcome call_method(const char *name, GVariant *params);

} /* namespace lcd */
