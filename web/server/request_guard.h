/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lcw {

/*
 * Who may talk to the server. A web page of another site may send
 * requests to the server through the browser of the person tuning the
 * camera (cross-site requests), or reach it under a name of its own that
 * resolves to the camera (DNS rebinding). So every request must name the
 * server in its Host header, and every change must come from the page's
 * own origin.
 */
struct host_rules {
	std::string listen_host;	/* the address listened on, without brackets */
	uint16_t port = 0;		/* the port listened on */
	std::vector<std::string> names; /* --allow-host, lower case, any port */
};

/*
 * Whether Host names this server: the address it listens on with its
 * port; "localhost" and the loopback addresses with its port when it
 * listens on a loopback address or on all; a name of --allow-host with
 * any port or none.
 */
bool host_allowed(const host_rules &rules, const char *host);

/* Whether Origin is the page's own: http:// or https:// and the Host
 * the request was sent to (checked already). A missing Origin is not. */
bool origin_allowed(const char *origin, const char *host);

} /* namespace lcw */
