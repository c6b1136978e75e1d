/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The relay's reading of message headers, against GDBus's reading of the
 * same bytes: where both take a message, they must agree on its size and
 * on its interface, member and sender; and a message that GDBus takes, with
 * header fields of the simple types only, the relay must take too.
 * Input: the bytes of a message from its first byte, as they come from the
 * bus.
 */
#include <gio/gio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fuzz_target.h"
#include "wire_header.h"

namespace {

constexpr uint32_t max_array = uint32_t{1} << 26;
constexpr uint32_t max_message = uint32_t{1} << 27;

void fail(const char *what)
{
	fprintf(stderr, "fuzz_wire_header: %s\n", what);
	abort();
}

uint32_t u32_at(const uint8_t *p, bool big_endian)
{
	if (big_endian)
		return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
	return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

/*
 * GDBus's count of the bytes the message needs. It checks only the byte
 * order and the total, not the version nor the bound on the field array;
 * and it sums in gssize, which is 32 bits on the camera, where a length
 * near 2^32 wraps into a small size. Its refusal counts where the reader's
 * own bounds hold and neither length can wrap.
 */
void check_size(const uint8_t *data, bool read, const lcd::wire_fixed &fixed)
{
	g_autoptr(GError) error = nullptr;
	const gssize needed = g_dbus_message_bytes_needed(const_cast<guchar *>(data),
							  lcd::wire_fixed_size, &error);
	if (read) {
		if (needed < 0 || static_cast<uint64_t>(needed) != fixed.message_size())
			fail("the reader and GDBus count different sizes");
		return;
	}
	if (needed < 0 || data[3] != 1)
		return;
	const bool big_endian = data[0] == 'B';
	if (u32_at(data + 12, big_endian) <= max_array &&
	    u32_at(data + 4, big_endian) <= max_message)
		fail("GDBus counts the size of a message the reader refuses");
}

std::string text_of(const char *s)
{
	return s ? s : "";
}

/* Every field GDBus holds is of one basic type: a number, a string, an
 * object path or a signature. */
bool fields_all_basic(GDBusMessage *m)
{
	for (unsigned code = 0; code <= 255; code++) {
		GVariant *value =
			g_dbus_message_get_header(m, static_cast<GDBusMessageHeaderField>(code));
		if (value && !g_variant_type_is_basic(g_variant_get_type(value)))
			return false;
	}
	return true;
}

/* GDBus keeps one field of each code, the last: a field given twice would
 * hide the first one's type. Without repeats, GDBus writes the message
 * back with a header as long as the input's (the fields' order may change,
 * but each starts at a multiple of 8). */
bool fields_unrepeated(GDBusMessage *m, const lcd::wire_fixed &fixed)
{
	gsize size = 0;
	g_autoptr(GError) error = nullptr;
	g_autofree guchar *blob =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	lcd::wire_fixed again;
	return blob && size >= lcd::wire_fixed_size && lcd::parse_wire_fixed(blob, again) &&
	       again.header_size() == fixed.header_size();
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < lcd::wire_fixed_size)
		return -1;
	lcd::wire_fixed fixed;
	const bool fixed_read = lcd::parse_wire_fixed(data, fixed);
	check_size(data, fixed_read, fixed);

	/* Sound on any bytes, whatever GDBus makes of them. */
	lcd::wire_fields fields;
	const bool fields_read = fixed_read && lcd::parse_wire_fields(data, size, fixed, fields);

	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusMessage) m = g_dbus_message_new_from_blob(
		const_cast<guchar *>(data), size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	if (!m)
		return 0;
	if (!fixed_read)
		fail("GDBus reads a message whose fixed part the reader refuses");
	if (fields_read) {
		if (fields.interface != text_of(g_dbus_message_get_interface(m)) ||
		    fields.member != text_of(g_dbus_message_get_member(m)) ||
		    fields.sender != text_of(g_dbus_message_get_sender(m)))
			fail("the reader and GDBus read different fields");
	} else if (fields_all_basic(m) && fields_unrepeated(m, fixed)) {
		fail("GDBus reads fields of basic types that the reader refuses");
	}
	return 0;
}
