/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

#include "temp_root.h"

namespace lc_test {

/*
 * The configuration file under root, read back with GLib's own key-file
 * reader: a new key file that the caller frees. A file that does not load
 * fails the test, and the key file is then empty.
 */
GKeyFile *load_saved_config(const temp_root &root);

} /* namespace lc_test */
