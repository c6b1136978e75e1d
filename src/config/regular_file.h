/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

/*
 * Reads at most `limit` bytes of the regular file at path: opened without
 * blocking (a FIFO there would hang the open for ever), checked with fstat
 * to be a regular file (a symbolic link to one is followed; a device, a
 * FIFO, a socket or a directory is refused), and never read further than
 * `limit` bytes (a symbolic link to /dev/zero or a huge file cannot grow
 * the process). *length gets the bytes read; *more is set when the file
 * holds more than `limit` bytes. The content is followed by a NUL byte;
 * g_free() it. Null with error set on failure.
 */
char *lc_read_regular_file(const char *path, gsize limit, gsize *length, bool *more,
			   GError **error);
