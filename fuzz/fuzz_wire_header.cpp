/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The relay's reading of message headers, against GDBus's reading of the
 * same bytes: where both take a message, they must agree on its size and
 * on its interface, member and sender; and a message that GDBus takes, with
 * header fields of basic types only, the relay must take as GDBus writes
 * it.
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
gssize check_size(const uint8_t *data, bool read, const lcd::wire_fixed &fixed)
{
	g_autoptr(GError) error = nullptr;
	const gssize needed = g_dbus_message_bytes_needed(const_cast<guchar *>(data),
							  lcd::wire_fixed_size, &error);
	if (read) {
		if (needed < 0 || static_cast<uint64_t>(needed) != fixed.message_size())
			fail("the reader and GDBus count different sizes");
		return needed;
	}
	if (needed < 0 || data[3] != 1)
		return needed;
	const bool big_endian = data[0] == 'B';
	if (u32_at(data + 12, big_endian) <= max_array &&
	    u32_at(data + 4, big_endian) <= max_message)
		fail("GDBus counts the size of a message the reader refuses");
	return needed;
}

std::string text_of(const char *s)
{
	return s ? s : "";
}

/* GDBus takes a string with a NUL inside and ends it there, as the relay,
 * which hands the fields on as C strings, does too. (The bus daemon lets
 * no such string through.) */
bool same_text(const std::string &field, const char *gdbus)
{
	return text_of(field.c_str()) == text_of(gdbus);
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

void check_fields(const lcd::wire_fields &fields, GDBusMessage *m, const char *what)
{
	if (!same_text(fields.interface, g_dbus_message_get_interface(m)) ||
	    !same_text(fields.member, g_dbus_message_get_member(m)) ||
	    !same_text(fields.sender, g_dbus_message_get_sender(m)))
		fail(what);
}

/* The message as GDBus writes it must be read, whole, with GDBus's fields. */
void check_written(GDBusMessage *m)
{
	gsize size = 0;
	g_autoptr(GError) error = nullptr;
	g_autofree guchar *blob =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	if (!blob)
		return;
	lcd::wire_fixed fixed;
	if (size < lcd::wire_fixed_size || !lcd::parse_wire_fixed(blob, fixed) ||
	    fixed.message_size() != size)
		fail("the reader refuses the fixed part of a message GDBus writes");
	lcd::wire_fields fields;
	if (!lcd::parse_wire_fields(blob, size, fixed, fields))
		fail("the reader refuses the fields of basic types of a message GDBus writes");
	check_fields(fields, m, "the reader and GDBus read different fields in GDBus's blob");
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < lcd::wire_fixed_size)
		return -1;
	lcd::wire_fixed fixed;
	const bool fixed_read = lcd::parse_wire_fixed(data, fixed);
	const gssize needed = check_size(data, fixed_read, fixed);

	/* Sound on any bytes, whatever GDBus makes of them. */
	lcd::wire_fields fields;
	const bool fields_read = fixed_read && lcd::parse_wire_fields(data, size, fixed, fields);

	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusMessage) m = g_dbus_message_new_from_blob(
		const_cast<guchar *>(data), size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	if (!m)
		return 0;
	/* GDBus reads the body from the bytes after the header, whatever the
	 * length the fixed part gives: it may take a message whose length is
	 * beyond the bounds, which its count of the size refuses. */
	if (!fixed_read && needed >= 0)
		fail("GDBus reads and counts a message whose fixed part the reader refuses");
	if (fields_read)
		check_fields(fields, m, "the reader and GDBus read different fields");
	/* GDBus takes some layouts that the bus daemon refuses and the reader
	 * rightly too: a field code given twice, of which it keeps the last,
	 * and a last field that runs past the fields' declared length. What
	 * it writes of them has only their fields as GDBus holds them. */
	if (fields_all_basic(m))
		check_written(m);
	return 0;
}
