/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>

#include <functional>

namespace lc_test {

/*
 * Iterates the global default main context, where a thread without a
 * thread-default context of its own completes and emits, and where the
 * library's reconnection timer runs, until done() holds. False when it
 * still does not hold after timeout_ms.
 */
inline bool iterate_default_until(const std::function<bool()> &done, int timeout_ms = 15000)
{
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	while (!done()) {
		if (g_get_monotonic_time() > end)
			return false;
		if (!g_main_context_iteration(nullptr, FALSE))
			g_usleep(1000);
	}
	return true;
}

/* Iterates the global default main context for about ms milliseconds. */
inline void iterate_default_for(int ms)
{
	iterate_default_until([] { return false; }, ms);
}

} /* namespace lc_test */
