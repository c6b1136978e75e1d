/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <stddef.h>
#include <sys/types.h>

/*
 * Replaces the file at path with data, so that readers (and the camera
 * after a power cut) see either the old file or the whole new one: the
 * data goes to a temporary file in the same directory, is flushed to disk,
 * gets the permission bits `mode` whatever the process's umask, and is
 * renamed over path. On failure the old file is untouched, the temporary
 * file removed, and error set. True on success.
 */
bool lc_replace_file(const char *path, const char *data, size_t length, mode_t mode,
		     GError **error);
