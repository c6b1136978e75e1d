/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <utility>

namespace lct {

/*
 * The programs that only read the camera's files (the tool's read
 * commands, the tuning page's server) work on a private copy of them, so
 * that nothing the library does on the way (saving the configuration when
 * it takes the calibration over, provisioning a default, the settings a
 * program puts into its own library state) reaches the camera. The copy
 * lives in a temporary directory that is removed at the end; the
 * library's paths point into it.
 */
class private_root {
public:
	/* program names the temporary directory, "PROGRAM-XXXXXX". */
	explicit private_root(std::string program = "lens-correction-tool")
	    : program_(std::move(program))
	{
	}
	~private_root();
	private_root(const private_root &) = delete;
	private_root &operator=(const private_root &) = delete;

	/*
	 * Copies the configuration and the calibration file below the
	 * library's current root (and the defaults, when there is no
	 * configuration to read) into a new temporary root, and points the
	 * library's paths at it. False with a one-line message when a file
	 * cannot be read or copied; the caller has refused a configuration
	 * larger than the library reads.
	 */
	bool enter(std::string &error);

	/* The directory of the copy, "" before enter(). */
	const std::string &directory() const { return dir_; }

	/* text with the paths of the copy shown as those of the camera. */
	std::string shown(std::string text) const;

private:
	std::string program_;
	std::string dir_;
	std::string original_root_; /* "" for / */
};

/* Removes dir and everything in it; symbolic links are removed, not followed. */
void remove_tree(const std::string &dir);

} /* namespace lct */
