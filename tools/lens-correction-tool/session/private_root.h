/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

namespace lct {

/*
 * The commands that only read work on a private copy of the camera's
 * files, so that nothing the library does on the way (saving the
 * configuration when it takes the calibration over, provisioning a
 * default) reaches the camera. The copy lives in a temporary directory
 * that is removed at the end; the library's paths point into it.
 */
class private_root {
public:
	private_root() = default;
	~private_root();
	private_root(const private_root &) = delete;
	private_root &operator=(const private_root &) = delete;

	/*
	 * Copies the configuration and the calibration file below the
	 * library's current root (and the defaults, when there is no
	 * configuration to read) into a new temporary root, and points the
	 * library's paths at it. Throws a failure when a file cannot be read
	 * or copied, or when the configuration is larger than the library reads.
	 */
	void enter();

	/* text with the paths of the copy shown as those of the camera. */
	std::string shown(std::string text) const;

private:
	std::string dir_;
	std::string original_root_; /* "" for / */
};

/* Removes dir and everything in it; symbolic links are removed, not followed. */
void remove_tree(const std::string &dir);

} /* namespace lct */
