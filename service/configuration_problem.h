/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* Why the library could not start on the camera's configuration, said in
 * the service's one line of failure: which file, and why. */

#include <string>

namespace lcd {

/* "/etc/lens_correction/lens_correction.conf: <why>". Reads the file
 * again for GLib's reason; writes nothing. */
std::string configuration_problem(void);

} /* namespace lcd */
