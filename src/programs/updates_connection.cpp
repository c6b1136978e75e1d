/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The state of the update signal's connection, for the programs. */
#include "programs/lens_correction_programs.h"

#include "client/client.h"

lc_updates_connection lc_get_updates_connection(void)
{
	switch (lc_updates_inspect().proxy_state) {
	case lc_proxy_state_creating:
		return lc_updates_connection::connecting;
	case lc_proxy_state_ready:
		return lc_updates_connection::ready;
	default:
		return lc_updates_connection::none;
	}
}
