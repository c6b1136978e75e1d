/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The daemon's messages, and the library's, go to syslog under the name
 * "lens-correctiond"; also to stderr unless stderr is the journal. */

#include <syslog.h>

namespace lcd {

void service_log_open(void);
void service_log_close(void);
void service_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

} /* namespace lcd */
