/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Blocking reads and writes on the relay's non-blocking sockets: the bus
 * daemon's socket, which GDBus writes to as well, and the relay's end of
 * the socket pair that GDBus reads.
 */

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#include <vector>

namespace lcd {

/* What the relay has read of a socket and not yet passed on. */
struct byte_source {
	int fd = -1; /* non-blocking: GDBus writes to the same socket */
	std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 1024);
	size_t begin = 0;
	size_t end = 0;
};

/* Reads more into the emptied buffer; false at the end of the stream or
 * on an error. */
bool fill(byte_source &in);

/* Exactly `size` bytes into `out`; false when the stream ends first. */
bool read_exact(byte_source &in, unsigned char *out, size_t size);

/* `size` bytes on to `to`, or (to < 0) dropped, never more than a buffer
 * of them held. */
bool pass_on(byte_source &in, uint64_t size, int to);

/* Sends the parts whole, waiting while the socket is full. */
bool send_parts(int fd, struct iovec *parts, size_t count);
bool send_all(int fd, const void *data, size_t size);

} /* namespace lcd */
