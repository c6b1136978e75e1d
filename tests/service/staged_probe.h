/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

namespace lc_service_test {

/*
 * The client probe and the shared library it loads, copied into a
 * temporary directory of their own that every user may enter, for a test
 * that runs the probe as another user: a build tree below a directory of
 * mode 0700 (root's home, the natural place of a clone) is out of that
 * user's reach. Removed again with the object.
 */
class staged_probe {
public:
	staged_probe();
	~staged_probe();
	staged_probe(const staged_probe &) = delete;
	staged_probe &operator=(const staged_probe &) = delete;

	/* The command line that starts the staged probe with `args` (through
	 * the emulator in a cross build). */
	std::vector<std::string> command(const std::vector<std::string> &args) const;
	/* The environment for it: this process's, with the loader pointed at
	 * the staged library. */
	std::vector<std::string> environment() const;

private:
	std::string dir_;
};

} /* namespace lc_service_test */
