/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The settings a method can change, taken before the change, so that a
 * change the library could not save is not left half applied: the library
 * keeps a setter's values in memory when its save fails.
 */

#include <stdint.h>

#include <vector>

namespace lcd {

struct settings_snapshot {
	int32_t mode = 0;
	double alignment = 0.0;
	std::vector<double> manual;
	std::vector<double> automatic;
};

/* False when the library cannot give its values; nothing may be changed
 * then. */
bool take_snapshot(settings_snapshot &snapshot);

/*
 * Puts back every value that differs from the snapshot, through the
 * library's setters. Each setter saves the whole configuration, so the
 * file holds the snapshot again as soon as one of these saves succeeds;
 * while saving keeps failing the file still holds what was saved before
 * the failed change.
 */
void restore_snapshot(const settings_snapshot &snapshot);

} /* namespace lcd */
