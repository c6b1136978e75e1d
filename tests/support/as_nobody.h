/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace lc_test {

/* The user and group nobody: a caller who is not root, in no group of the
 * bus's policy. */
constexpr uid_t nobody_id = 65534;

/* A child setup of g_spawn_*: the child becomes nobody before its exec, or
 * exits with status 126. Only async-signal-safe calls. */
inline void become_nobody(gpointer)
{
	if (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 || setuid(nobody_id) != 0)
		_exit(126);
}

} /* namespace lc_test */
