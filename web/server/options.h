/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lcw {

/* Where the server listens: an IP address and a port (0: any free one). */
struct listen_address {
	std::string host = "127.0.0.1"; /* an IPv4 or IPv6 address, without brackets */
	uint16_t port = 8080;
};

struct web_options {
	listen_address listen;
	std::string address;		      /* the bus; "": the system bus */
	std::string root;		      /* the camera's directories; "" for / */
	std::string demo_root;		      /* --demo ROOT; "" without */
	std::vector<std::string> allow_hosts; /* names the page may be reached by */
	uint32_t width = 1920;		      /* the camera's image size */
	uint32_t height = 1080;
	double lens_fov_h = 90; /* the lens's own field of view, degrees */
	double lens_fov_v = 60;
	std::string tool;	    /* lens-correction-tool for calibrate; "": the installed one */
	unsigned idle_seconds = 20; /* a client silent this long is dropped */
	unsigned request_seconds = 60; /* the most a request's headers and body take */
};

/* "ADDRESS:PORT" ("[::1]:8080" for IPv6); false when it is not one. */
bool parse_listen_address(const std::string &text, listen_address &out);

/* Reads the command line; false, with the message printed, when it is not
 * understood. --help prints the usage and exits. */
bool parse_options(int argc, char **argv, web_options &options);

} /* namespace lcw */
