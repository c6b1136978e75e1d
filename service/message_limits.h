/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Bounds on what any local user can make the service read: the largest
 * body each message to it may carry. The bus relay skips a larger one
 * before GDBus reads it.
 */

#include <stddef.h>

namespace lcd {

/* The largest body, in bytes on the wire, that a message to the service
 * may carry: the arguments of `member` at the largest coefficient count
 * the library reads, or a small bound for every other message. */
size_t largest_body(const char *interface, const char *member);

} /* namespace lcd */
