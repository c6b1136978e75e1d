/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The correction mode as the service presents it: 0 off, 1 manual, 2
 * automatic. "enabled" and "automatic" are two views of the one saved
 * mode, so that they can never disagree with it, also after a restart.
 */

#include <stdint.h>

namespace lcd {

inline constexpr int32_t mode_off = 0;
inline constexpr int32_t mode_manual = 1;
inline constexpr int32_t mode_automatic = 2;

constexpr bool mode_valid(int64_t mode)
{
	return mode >= mode_off && mode <= mode_automatic;
}

/* A mode outside 0 to 2, as a hand-edited file may hold, corrects with the
 * manual coefficients and so reads as manual. */
constexpr bool enabled_of(int32_t mode)
{
	return mode != mode_off;
}

constexpr bool automatic_of(int32_t mode)
{
	return mode == mode_automatic;
}

/* The mode for the flags; the current one when it already reads as them.
 * Automatic without enabled is refused by the callers. */
constexpr int32_t mode_for_flags(int32_t current, bool enabled, bool automatic)
{
	if (enabled_of(current) == enabled && automatic_of(current) == automatic)
		return current;
	if (!enabled)
		return mode_off;
	return automatic ? mode_automatic : mode_manual;
}

} /* namespace lcd */
