/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The methods of "com.tovo.LensCorrection", on the library's state. */

#include <glib.h>

#include "outcome.h"

namespace lcd {

/* Whether the method changes the correction (and is for root and the group
 * lens-correction only). */
bool method_changes_settings(const char *name);

/* Runs the method `name` with its argument tuple (the empty tuple for a
 * method without arguments). Refuses arguments of another type. A change
 * says in the outcome what it changed. */
outcome call_method(const char *name, GVariant *params);

} /* namespace lcd */
