/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include "core/log.h"
#include "core/state.h"

/*
 * The parameter functions work only between a successful
 * lens_correction_init and lens_correction_free. `initialized` alone is set
 * after the whole first read and cleared by lens_correction_free; the key
 * file is tested as well because every setter saves it, so that no path
 * can reach the writer without one.
 *
 * Outside that window the setters and the getters that return a status
 * refuse with -1 and a message; the getters of plain values answer 0.
 */
static inline bool lc_api_initialized(void)
{
	return library_state.initialized != 0 && library_state.key_file != nullptr;
}

/* As above, logging the refusal under the caller's name. */
static inline bool lc_api_ready(const char *function)
{
	if (lc_api_initialized())
		return true;
	lc_log_err_as(function, "lens correction is not initialized");
	return false;
}
