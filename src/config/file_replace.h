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
 * file removed, and error set. True on success. The temporary file is
 * "<path>.XXXXXX" (six letters or digits), held locked while it is written
 * (file_replace.cpp says how). Either way the save then removes what
 * killed saves left, as lc_remove_stale_temporaries() does.
 */
bool lc_replace_file(const char *path, const char *data, size_t length, mode_t mode,
		     GError **error);

/*
 * Removes the temporary files that writers of path killed during a save
 * left beside it: regular files named as lc_replace_file() names them and
 * locked by no live writer (the kernel drops a killed writer's lock). A
 * save still writing its file is never touched; while one is creating its
 * file nothing is removed, and a later call does it. Other names, and files
 * this process may not open, are left alone. Each removal is logged.
 */
void lc_remove_stale_temporaries(const char *path);
