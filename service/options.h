/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>

namespace lcd {

struct service_options {
	std::string address; /* "": the system bus */
	std::string root;    /* "": the camera's directories are at "/" */
	uint32_t width = 1920;
	uint32_t height = 1080;
};

/* Reads the command line. False, with the message printed, when it is not
 * understood; --help prints the usage and exits. */
bool parse_options(int argc, char **argv, service_options &options);

} /* namespace lcd */
