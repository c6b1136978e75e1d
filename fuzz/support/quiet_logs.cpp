/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The fuzz targets log through the tests' syslog replacement and drop every
 * message: millions of inputs must neither reach the system logger nor pile
 * up in memory.
 */
#include "syslog_capture.h"

namespace {

struct quiet_logs {
	quiet_logs() { lc_test::logs_keep(false); }
} const quiet;

} /* namespace */
