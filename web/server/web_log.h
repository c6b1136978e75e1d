/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <syslog.h>

namespace lcw {

/*
 * The server's messages: to syslog (facility daemon, identifier
 * lens-correction-web), and to standard error unless that is the journal
 * already.
 */
void web_log_open();
void web_log(int priority, const char *format, ...) G_GNUC_PRINTF(2, 3);

} /* namespace lcw */
