/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The relay's reading of message headers off the wire. Messages that GDBus
 * writes, in both byte orders, must read back as GDBus built them; headers
 * written by hand give the layouts GDBus never writes: lengths that run
 * past the end, strings without their NUL, fields of container types.
 * Every buffer is a copy of exactly the size given, so that a read past it
 * is seen by AddressSanitizer and valgrind; on the 32-bit camera (the
 * armhf run) size_t is 32 bits, where a careless sum of 0xFFFFFFFF wraps.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "wire_header.h"

using lcd::wire_fields;
using lcd::wire_fixed;

namespace {

using bytes = std::vector<unsigned char>;

bytes blob_of(GDBusMessage *m)
{
	gsize size = 0;
	g_autoptr(GError) error = nullptr;
	g_autofree guchar *blob =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	EXPECT_NE(blob, nullptr) << (error ? error->message : "");
	if (!blob)
		return {};
	return bytes(blob, blob + size);
}

/* Both steps, as the relay takes them. */
bool read_header(const bytes &b, wire_fixed &fixed, wire_fields &fields)
{
	return b.size() >= lcd::wire_fixed_size && lcd::parse_wire_fixed(b.data(), fixed) &&
	       lcd::parse_wire_fields(b.data(), b.size(), fixed, fields);
}

std::string long_path()
{
	std::string path;
	for (int i = 0; i < 300; i++)
		path += "/segment_" + std::to_string(i);
	return path;
}

struct message_case {
	const char *name;
	GDBusMessageType type;
	GDBusMessageFlags flags;
	const char *interface; /* null: none */
	const char *member;
	const char *sender;
	const char *body;     /* GVariant text; null: no body */
	uint32_t body_length; /* in the D-Bus format, counted by hand */
	bool long_path;
	uint32_t byte_array = 0; /* not 0: the body is an array of this many bytes */
};

constexpr auto no_flags = G_DBUS_MESSAGE_FLAGS_NONE;
constexpr auto no_reply = G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED;
constexpr auto no_start_interactive = static_cast<GDBusMessageFlags>(
	G_DBUS_MESSAGE_FLAGS_NO_AUTO_START | G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION);

const message_case message_cases[] = {
	/* u, the array's length, padding to 8, two doubles, i, i */
	{"call", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_flags, "com.tovo.LensCorrection",
	 "SetParameters", ":1.42", "(uint32 4, [1.0, 0.5], 3, -3)", 32, false},
	{"call_without_interface", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_flags, nullptr,
	 "GetParameters", ":1.7", nullptr, 0, false},
	{"call_no_reply_expected", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_reply,
	 "com.tovo.LensCorrection", "SetEnabled", ":1.3", "(1,)", 4, false},
	{"call_no_auto_start_interactive", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_start_interactive,
	 "com.tovo.LensCorrection", "SetMode", ":1.3", "(2,)", 4, false},
	{"call_empty_body", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_flags, "com.tovo.LensCorrection",
	 "ResetToDefaults", ":1.9", nullptr, 0, false},
	/* What the relay skips: far more than the method's arguments. */
	{"call_oversize_body", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_flags, "com.tovo.LensCorrection",
	 "SetCoefficients", ":1.13", nullptr, 4 + 300000, false, 300000},
	{"call_long_path", G_DBUS_MESSAGE_TYPE_METHOD_CALL, no_flags, "org.freedesktop.DBus.Peer",
	 "Ping", ":1.11", nullptr, 0, true},
	/* u, u, the empty array's length and its padding to 8, i, i */
	{"signal", G_DBUS_MESSAGE_TYPE_SIGNAL, no_flags, "com.tovo.LensCorrection",
	 "LensCorrectionUpdated", ":1.2", "(uint32 0, uint32 4, @ad [], 0, 0)", 24, false},
	{"method_return", G_DBUS_MESSAGE_TYPE_METHOD_RETURN, no_reply, nullptr, nullptr, ":1.2",
	 "(0,)", 4, false},
	/* the length, four bytes and the NUL */
	{"error", G_DBUS_MESSAGE_TYPE_ERROR, no_reply, nullptr, nullptr, "org.freedesktop.DBus",
	 "('nope',)", 9, false},
};

GDBusMessage *build(const message_case &c, GDBusMessageByteOrder order)
{
	GDBusMessage *m = g_dbus_message_new();
	g_dbus_message_set_message_type(m, c.type);
	g_dbus_message_set_flags(m, c.flags);
	g_dbus_message_set_byte_order(m, order);
	g_dbus_message_set_serial(m, 0x01020304u);
	if (c.type == G_DBUS_MESSAGE_TYPE_METHOD_CALL || c.type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
		const std::string path = c.long_path ? long_path() : "/com/tovo/LensCorrection";
		g_dbus_message_set_path(m, path.c_str());
		g_dbus_message_set_destination(m, "com.tovo.LensCorrection");
	} else {
		g_dbus_message_set_reply_serial(m, 77);
		g_dbus_message_set_destination(m, ":1.5");
	}
	if (c.type == G_DBUS_MESSAGE_TYPE_ERROR)
		g_dbus_message_set_error_name(m, "org.freedesktop.DBus.Error.Failed");
	if (c.interface)
		g_dbus_message_set_interface(m, c.interface);
	if (c.member)
		g_dbus_message_set_member(m, c.member);
	g_dbus_message_set_sender(m, c.sender);
	if (c.body) {
		g_autoptr(GVariant) body =
			g_variant_parse(nullptr, c.body, nullptr, nullptr, nullptr);
		g_dbus_message_set_body(m, body);
	}
	if (c.byte_array) {
		const std::vector<guchar> data(c.byte_array, 0xa5);
		g_dbus_message_set_body(
			m, g_variant_new("(@ay)",
					 g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(),
								   data.size(), 1)));
	}
	return m;
}

constexpr GDBusMessageByteOrder byte_orders[] = {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN,
						 G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN};

template <typename T> std::string case_name(const testing::TestParamInfo<T> &info)
{
	return info.param.name;
}

class GdbusMessages : public testing::TestWithParam<message_case> {};

TEST_P(GdbusMessages, ReadAsBuilt)
{
	const message_case &c = GetParam();
	for (const auto order : byte_orders) {
		SCOPED_TRACE(order == G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN ? "big-endian"
									   : "little-endian");
		g_autoptr(GDBusMessage) m = build(c, order);
		const bytes b = blob_of(m);
		ASSERT_GE(b.size(), lcd::wire_fixed_size);

		wire_fixed fixed;
		ASSERT_TRUE(lcd::parse_wire_fixed(b.data(), fixed));
		g_autoptr(GError) error = nullptr;
		const gssize needed = g_dbus_message_bytes_needed(const_cast<guchar *>(b.data()),
								  lcd::wire_fixed_size, &error);
		EXPECT_EQ(fixed.message_size(), b.size());
		EXPECT_EQ(needed, static_cast<gssize>(b.size()));
		EXPECT_EQ(fixed.big_endian, order == G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN);
		EXPECT_EQ(fixed.type, c.type);
		EXPECT_EQ(fixed.flags, c.flags);
		EXPECT_EQ(fixed.serial, 0x01020304u);
		EXPECT_EQ(fixed.body_length, c.body_length);
		EXPECT_EQ(fixed.header_size() % 8, 0u);
		if (c.long_path) {
			EXPECT_GT(fixed.fields_length, long_path().size());
		}

		wire_fields fields;
		ASSERT_TRUE(lcd::parse_wire_fields(b.data(), b.size(), fixed, fields));
		EXPECT_EQ(fields.interface, c.interface ? c.interface : "");
		EXPECT_EQ(fields.member, c.member ? c.member : "");
		EXPECT_EQ(fields.sender, c.sender);
		EXPECT_EQ(fields.signature, g_dbus_message_get_signature(m));

		/* Read as the bytes come, a few at a time, for a header too long
		 * to be held: the same fields; a kept string longer than the
		 * bound is left empty. */
		struct trickle {
			const unsigned char *at;
			const unsigned char *end;
		};
		auto read_trickle = [](void *context, unsigned char *out, size_t size) {
			auto *t = static_cast<trickle *>(context);
			if (size > static_cast<size_t>(t->end - t->at))
				return false;
			if (out)
				memcpy(out, t->at, size);
			t->at += size;
			return true;
		};
		for (const size_t longest : {size_t{255}, size_t{3}}) {
			SCOPED_TRACE(longest);
			const size_t fields_end = lcd::wire_fixed_size + fixed.fields_length;
			trickle t{b.data() + lcd::wire_fixed_size, b.data() + fields_end};
			wire_fields streamed;
			ASSERT_TRUE(lcd::read_wire_fields({&t, read_trickle}, fixed, longest,
							  streamed));
			EXPECT_EQ(t.at, b.data() + fields_end);
			auto bounded = [&](const std::string &text) {
				return text.size() <= longest ? text : std::string();
			};
			EXPECT_EQ(streamed.interface, bounded(fields.interface));
			EXPECT_EQ(streamed.member, bounded(fields.member));
			EXPECT_EQ(streamed.sender, bounded(fields.sender));
			EXPECT_EQ(streamed.signature, bounded(fields.signature));
		}

		/* The header alone is enough; any byte less is not. */
		const auto header_size = static_cast<size_t>(fixed.header_size());
		const bytes header(b.begin(), b.begin() + header_size);
		EXPECT_TRUE(lcd::parse_wire_fields(header.data(), header.size(), fixed, fields));
		for (size_t size = 0; size < header_size; size++) {
			const bytes cut(b.begin(), b.begin() + size);
			ASSERT_FALSE(lcd::parse_wire_fields(cut.data(), cut.size(), fixed, fields))
				<< size << " of " << header_size << " bytes";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(WireHeader, GdbusMessages, testing::ValuesIn(message_cases),
			 case_name<message_case>);

/* The fixed part alone, from its sixteen bytes. */
bytes fixed_part(char order, uint8_t version, uint32_t body_length, uint32_t fields_length)
{
	bytes b(lcd::wire_fixed_size);
	b[0] = static_cast<unsigned char>(order);
	b[1] = lcd::wire_method_call;
	b[3] = version;
	const bool big = order == 'B';
	for (int i = 0; i < 4; i++) {
		const int shift = big ? 24 - 8 * i : 8 * i;
		b[4 + i] = static_cast<unsigned char>(body_length >> shift);
		b[8 + i] = static_cast<unsigned char>(uint32_t{5} >> shift);
		b[12 + i] = static_cast<unsigned char>(fields_length >> shift);
	}
	return b;
}

struct fixed_case {
	const char *what;
	char order;
	uint8_t version;
	uint32_t body_length;
	uint32_t fields_length;
	bool accepted;
};

constexpr uint32_t max_array = uint32_t{1} << 26;
constexpr uint32_t max_message = uint32_t{1} << 27;

const fixed_case fixed_cases[] = {
	{"little-endian", 'l', 1, 8, 40, true},
	{"big-endian", 'B', 1, 8, 40, true},
	{"an unknown byte order", 'b', 1, 8, 40, false},
	{"a NUL for the byte order", '\0', 1, 8, 40, false},
	{"version 0", 'l', 0, 8, 40, false},
	{"version 2", 'l', 2, 8, 40, false},
	{"version 2, big-endian", 'B', 2, 8, 40, false},
	{"the largest fields", 'l', 1, 0, max_array, true},
	{"fields above 2^26", 'l', 1, 0, max_array + 1, false},
	{"fields above 2^26, big-endian", 'B', 1, 0, max_array + 1, false},
	{"fields of 0xFFFFFFFF", 'l', 1, 0, 0xFFFFFFFFu, false},
	{"the largest message", 'l', 1, max_message - 16, 0, true},
	{"the largest message, largest fields", 'l', 1, max_message - 16 - max_array, max_array,
	 true},
	{"a message above 2^27", 'l', 1, max_message - 15, 0, false},
	{"a message above 2^27 by the fields' padding", 'l', 1, max_message - 17, 1, false},
	{"a message above 2^27, big-endian", 'B', 1, max_message, 0, false},
	{"a body of 0xFFFFFFFF", 'l', 1, 0xFFFFFFFFu, 0, false},
	{"both 0xFFFFFFFF", 'B', 1, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
};

TEST(WireHeader, FixedPartWithinTheProtocolsBounds)
{
	for (const fixed_case &c : fixed_cases) {
		SCOPED_TRACE(c.what);
		const bytes b = fixed_part(c.order, c.version, c.body_length, c.fields_length);
		wire_fixed fixed;
		fixed.serial = 99;
		const bool accepted = lcd::parse_wire_fixed(b.data(), fixed);
		EXPECT_EQ(accepted, c.accepted);
		if (!accepted) {
			EXPECT_EQ(fixed.serial, 99u) << "written on failure";
			continue;
		}
		EXPECT_EQ(fixed.body_length, c.body_length);
		EXPECT_EQ(fixed.fields_length, c.fields_length);
		EXPECT_EQ(fixed.serial, 5u);
		/* GDBus counts the same. */
		g_autoptr(GError) error = nullptr;
		EXPECT_EQ(g_dbus_message_bytes_needed(const_cast<guchar *>(b.data()), b.size(),
						      &error),
			  static_cast<gssize>(fixed.message_size()));
	}
}

/* A header written by hand, field by field, as the protocol lays it out. */
struct header_writer {
	bool big_endian;
	bytes b;

	explicit header_writer(bool big) : big_endian(big), b(fixed_part(big ? 'B' : 'l', 1, 0, 0))
	{
	}
	void pad(size_t to)
	{
		while (b.size() % to)
			b.push_back(0);
	}
	void u32(uint32_t v)
	{
		pad(4);
		for (int i = 0; i < 4; i++)
			b.push_back(
				static_cast<unsigned char>(v >> (big_endian ? 24 - 8 * i : 8 * i)));
	}
	void text(const std::string &s)
	{
		b.insert(b.end(), s.begin(), s.end());
		b.push_back(0);
	}
	void field(uint8_t code, const std::string &signature)
	{
		pad(8);
		b.push_back(code);
		b.push_back(static_cast<unsigned char>(signature.size()));
		text(signature);
	}
	void string(const std::string &s)
	{
		u32(static_cast<uint32_t>(s.size()));
		text(s);
	}
	void string_field(uint8_t code, const std::string &s)
	{
		field(code, "s");
		string(s);
	}
	/* A call's path and member; the fields of a case follow. */
	void call_fields()
	{
		field(1, "o");
		string("/p");
		string_field(3, "Ping");
	}
	/* The fields' length, and the padding after them. */
	bytes finish()
	{
		const auto n = static_cast<uint32_t>(b.size() - lcd::wire_fixed_size);
		for (int i = 0; i < 4; i++)
			b[12 + i] =
				static_cast<unsigned char>(n >> (big_endian ? 24 - 8 * i : 8 * i));
		pad(8);
		return b;
	}
};

TEST(WireHeader, WriterMatchesGdbus)
{
	for (const bool big : {false, true}) {
		header_writer w(big);
		w.call_fields();
		w.string_field(2, "i.f");
		w.string_field(7, ":1.1");
		w.field(200, "t"); /* unknown to both: stepped over */
		w.pad(8);
		for (int i = 0; i < 8; i++)
			w.b.push_back(0xff);
		bytes b = w.finish();
		g_autoptr(GError) error = nullptr;
		g_autoptr(GDBusMessage) m = g_dbus_message_new_from_blob(
			b.data(), b.size(), G_DBUS_CAPABILITY_FLAGS_NONE, &error);
		ASSERT_NE(m, nullptr) << error->message;
		EXPECT_STREQ(g_dbus_message_get_member(m), "Ping");
		wire_fixed fixed;
		wire_fields fields;
		ASSERT_TRUE(read_header(b, fixed, fields));
		EXPECT_EQ(fields.interface, g_dbus_message_get_interface(m));
		EXPECT_EQ(fields.member, "Ping");
		EXPECT_EQ(fields.sender, g_dbus_message_get_sender(m));
	}
}

struct fields_case {
	const char *name;
	void (*write)(header_writer &); /* after the path and the member */
	bool accepted;
	const char *member; /* when accepted */
};

void declare_length(header_writer &w, uint32_t length)
{
	w.field(2, "s");
	w.u32(length);
	w.text("i.f");
}

const fields_case fields_cases[] = {
	{"no_more_fields", [](header_writer &) {}, true, "Ping"},
	{"unknown_fields_of_basic_types",
	 [](header_writer &w) {
		 w.field(200, "y");
		 w.b.push_back(1);
		 w.field(201, "g");
		 w.b.push_back(2);
		 w.text("ai");
		 w.field(202, "u");
		 w.u32(3);
		 w.field(203, "n");
		 w.b.insert(w.b.end(), {0, 0});
	 },
	 true, "Ping"},
	{"member_given_twice_the_later_counts", [](header_writer &w) { w.string_field(3, "Pong"); },
	 true, "Pong"},
	/* The last field of a code counts, as GDBus takes them: one of
	 * another type leaves no member. */
	{"member_given_twice_the_later_a_signature",
	 [](header_writer &w) {
		 w.field(3, "g");
		 w.b.push_back(1);
		 w.text("i");
	 },
	 true, ""},
	/* Not the type of an interface: no interface at all. */
	{"interface_as_object_path",
	 [](header_writer &w) {
		 w.field(2, "o");
		 w.string("/i/f");
	 },
	 true, "Ping"},
	{"string_length_0xFFFFFFFF", [](header_writer &w) { declare_length(w, 0xFFFFFFFFu); },
	 false, nullptr},
	{"string_length_0xFFFFFFF0", [](header_writer &w) { declare_length(w, 0xFFFFFFF0u); },
	 false, nullptr},
	/* Added to the offset in 32 bits, it would wrap back onto the
	 * signature's NUL, five bytes before the string. */
	{"string_length_0xFFFFFFFB", [](header_writer &w) { declare_length(w, 0xFFFFFFFBu); },
	 false, nullptr},
	{"string_length_0x80000000", [](header_writer &w) { declare_length(w, 0x80000000u); },
	 false, nullptr},
	/* Its NUL would be the first byte after the fields. */
	{"string_length_to_the_end", [](header_writer &w) { declare_length(w, 4); }, false,
	 nullptr},
	{"string_without_its_nul",
	 [](header_writer &w) {
		 declare_length(w, 3);
		 w.b.back() = 'x';
	 },
	 false, nullptr},
	{"signature_without_its_nul",
	 [](header_writer &w) {
		 w.field(2, "s");
		 w.b.back() = 'x';
		 w.string("i.f");
	 },
	 false, nullptr},
	{"signature_length_past_the_end",
	 [](header_writer &w) {
		 w.field(2, "s");
		 w.b[w.b.size() - 3] = 0xff;
	 },
	 false, nullptr},
	{"empty_signature",
	 [](header_writer &w) {
		 w.field(2, "");
		 w.string("i.f");
	 },
	 false, nullptr},
	{"struct_signature",
	 [](header_writer &w) {
		 w.field(2, "(s)");
		 w.pad(8);
		 w.string("i.f");
	 },
	 false, nullptr},
	/* Taken for one string, the first, it would end the fields. */
	{"two_types",
	 [](header_writer &w) {
		 w.field(2, "ss");
		 w.string("i.f");
	 },
	 false, nullptr},
	{"array_signature",
	 [](header_writer &w) {
		 w.field(200, "as");
		 w.u32(0);
	 },
	 false, nullptr},
	/* A variant of a byte: four bytes, as many as a number of 'u'. */
	{"variant_signature",
	 [](header_writer &w) {
		 w.field(200, "v");
		 w.b.push_back(1);
		 w.text("y");
		 w.b.push_back(7);
	 },
	 false, nullptr},
	{"a_lone_code_byte",
	 [](header_writer &w) {
		 w.field(2, "s");
		 /* Erased rather than resized: GCC's ASan build sees a size
		  * below 3 as possible and warns. */
		 w.b.erase(w.b.end() - 3, w.b.end());
	 },
	 false, nullptr},
	{"number_cut_short",
	 [](header_writer &w) {
		 w.field(5, "u");
		 w.pad(4);
		 w.b.insert(w.b.end(), {1, 0});
	 },
	 false, nullptr},
	{"eight_bytes_cut_short",
	 [](header_writer &w) {
		 w.field(200, "t");
		 w.pad(8);
		 w.b.insert(w.b.end(), {1, 0, 0, 0});
	 },
	 false, nullptr},
};

class HandWrittenFields : public testing::TestWithParam<fields_case> {};

TEST_P(HandWrittenFields, AcceptedOnlyInTheProtocolsLayout)
{
	const fields_case &c = GetParam();
	for (const bool big : {false, true}) {
		SCOPED_TRACE(big ? "big-endian" : "little-endian");
		header_writer w(big);
		w.call_fields();
		c.write(w);
		const bytes b = w.finish();
		wire_fixed fixed;
		ASSERT_TRUE(lcd::parse_wire_fixed(b.data(), fixed));
		ASSERT_EQ(fixed.message_size(), b.size());
		wire_fields fields;
		fields.member = "before";
		ASSERT_EQ(lcd::parse_wire_fields(b.data(), b.size(), fixed, fields), c.accepted);
		if (c.accepted) {
			EXPECT_EQ(fields.member, c.member);
			EXPECT_EQ(fields.interface, "");
		} else {
			EXPECT_EQ(fields.member, "before") << "written on failure";
		}
	}
}

INSTANTIATE_TEST_SUITE_P(WireHeader, HandWrittenFields, testing::ValuesIn(fields_cases),
			 case_name<fields_case>);

} /* namespace */
