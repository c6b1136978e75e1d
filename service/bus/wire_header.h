/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The framing of a D-Bus message on the wire: its fixed header, which
 * gives the whole message's length, and the few header fields that decide
 * whether the service takes it. Read from the bytes as they arrive, before
 * GDBus sees them, so that an oversize body can be skipped without ever
 * being held or parsed.
 */

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace lcd {

/* The fixed part that starts every message. */
inline constexpr size_t wire_fixed_size = 16;

/* Message types and the flag that asks for no reply, as on the wire. */
inline constexpr uint8_t wire_method_call = 1;
inline constexpr uint8_t wire_error = 3;
inline constexpr uint8_t wire_no_reply_expected = 0x1;

struct wire_fixed {
	bool big_endian = false;
	uint8_t type = 0;
	uint8_t flags = 0;
	uint32_t body_length = 0;
	uint32_t serial = 0;
	uint32_t fields_length = 0; /* the header-field array, without its padding */

	/* The header: the fixed part, the fields and the padding to 8 after
	 * them, where the body starts. */
	uint64_t header_size() const;
	uint64_t message_size() const { return header_size() + body_length; }
};

/* Reads the first wire_fixed_size bytes. False for bytes that cannot start
 * a message of protocol version 1 (an unknown byte order or version, or
 * lengths beyond the protocol's own limits). */
bool parse_wire_fixed(const unsigned char *bytes, wire_fixed &out);

struct wire_fields {
	std::string interface;
	std::string member;
	std::string sender;
	std::string signature; /* of the body; "" for none */
};

/* Reads the header fields of a message whose header (header_size() bytes,
 * from the message's first byte) is in `bytes`. Only the fields above are
 * kept; the others are stepped over. False for fields that do not follow
 * the protocol's layout. */
bool parse_wire_fields(const unsigned char *bytes, size_t size, const wire_fixed &fixed,
		       wire_fields &out);

/* Where a header's bytes come from as they are read, in order: `read`
 * fills `out` with the next `size` bytes, or steps over them when `out` is
 * null; false when they are not there. */
struct wire_byte_reader {
	void *context;
	bool (*read)(void *context, unsigned char *out, size_t size);
};

/* The same reading of the fields, from a reader that stands just after the
 * fixed part, for a header too long to be held: a kept string longer than
 * `longest_kept` bytes is stepped over and its field left empty. Leaves
 * the reader at the end of the fields (their padding is not read). */
bool read_wire_fields(const wire_byte_reader &in, const wire_fixed &fixed, size_t longest_kept,
		      wire_fields &out);

} /* namespace lcd */
