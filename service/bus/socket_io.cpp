/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "socket_io.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

namespace lcd {

namespace {

/* Waits until fd can be read or written (events), or has ended. */
bool wait_for(int fd, short events)
{
	struct pollfd p = {fd, events, 0};
	int n;
	do
		n = poll(&p, 1, -1);
	while (n < 0 && errno == EINTR);
	// A hangup or socket error also counts as ready; the caller's next recv or send then reports
	// it.
	return n > 0;
}

} /* namespace */

bool fill(byte_source &in)
{
	// Forgets whatever was buffered, so callers refill only once begin has reached end.
	in.begin = in.end = 0;
	for (;;) {
		const ssize_t n = recv(in.fd, in.buffer.data(), in.buffer.size(), 0);
		if (n > 0) {
			in.end = static_cast<size_t>(n);
			return true;
		}
		if (n == 0)
			return false;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (!wait_for(in.fd, POLLIN))
				return false;
		} else if (errno != EINTR) {
			return false;
		}
	}
}

// Uses up the caller's array: bases and lengths are moved forward as bytes go out, so it cannot be
// sent again as it stands.
bool send_parts(int fd, struct iovec *parts, size_t count)
{
	struct msghdr m = {};
	m.msg_iov = parts;
	m.msg_iovlen = count;
	for (;;) {
		// Empty parts, such as a body of no bytes, are stepped over so that sendmsg has something
		// to send.
		while (m.msg_iovlen > 0 && m.msg_iov[0].iov_len == 0) {
			m.msg_iov++;
			m.msg_iovlen--;
		}
		if (m.msg_iovlen == 0)
			return true;
		/* No SIGPIPE for a peer gone: the failure ends the relay. */
		const ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
		if (n < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK) {
				if (!wait_for(fd, POLLOUT))
					return false;
			} else if (errno != EINTR) {
				return false;
			}
			continue;
		}
		size_t sent = static_cast<size_t>(n);
		// A short send may end inside a part. With parts of 16 and 100 bytes and 50 sent, the
		// first is finished and the second moves on by 34, leaving 66 for the next round.
		while (sent > 0) {
			const size_t step = std::min(sent, m.msg_iov[0].iov_len);
			m.msg_iov[0].iov_base =
				static_cast<unsigned char *>(m.msg_iov[0].iov_base) + step;
			m.msg_iov[0].iov_len -= step;
			sent -= step;
			if (m.msg_iov[0].iov_len == 0) {
				m.msg_iov++;
				m.msg_iovlen--;
			}
		}
	}
}

bool send_all(int fd, const void *data, size_t size)
{
	struct iovec part = {const_cast<void *>(data), size};
	return send_parts(fd, &part, 1);
}

bool read_exact(byte_source &in, unsigned char *out, size_t size)
{
	while (size > 0) {
		if (in.begin == in.end && !fill(in))
			return false;
		// Takes no more than asked; the rest stays buffered for the next read. On failure `out`
		// may be partly filled.
		const size_t n = std::min(size, in.end - in.begin);
		memcpy(out, in.buffer.data() + in.begin, n);
		in.begin += n;
		out += n;
		size -= n;
	}
	return true;
}

bool pass_on(byte_source &in, uint64_t size, int to)
{
	while (size > 0) {
		if (in.begin == in.end && !fill(in))
			return false;
		// Compared in 64 bits, before narrowing, so a large size is not cut short where size_t is
		// smaller. The result fits, being at most one buffer.
		const size_t n = static_cast<size_t>(std::min<uint64_t>(size, in.end - in.begin));
		if (to >= 0 && !send_all(to, in.buffer.data() + in.begin, n))
			return false;
		in.begin += n;
		size -= n;
	}
	return true;
}

} /* namespace lcd */
