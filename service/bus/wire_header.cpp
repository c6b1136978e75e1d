/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "wire_header.h"

#include <string.h>

#include <algorithm>

namespace lcd {

namespace {

/* The protocol's own bounds on a message and on an array. */
constexpr uint64_t max_message = uint64_t{1} << 27;
constexpr uint64_t max_array = uint64_t{1} << 26;

constexpr uint64_t align8(uint64_t n)
{
	return (n + 7) & ~uint64_t{7};
}

uint32_t read_u32(const unsigned char *p, bool big_endian)
{
	if (big_endian)
		return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
	return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

/* Walks the header-field array as it is read, every offset counted from
 * the message's first byte, as the protocol aligns them. */
struct field_reader {
	const wire_byte_reader &in;
	uint64_t end; /* the end of the array */
	bool big_endian;
	size_t longest_kept;
	uint64_t at = wire_fixed_size;

	bool take(unsigned char *out, uint64_t size)
	{
		if (size > end - at)
			return false;
		/* In steps, for a length of more than size_t holds. */
		while (size > 0) {
			const size_t step = static_cast<size_t>(std::min<uint64_t>(size, 1 << 20));
			if (!in.read(in.context, out, step))
				return false;
			if (out)
				out += step;
			at += step;
			size -= step;
		}
		return true;
	}
	bool align(uint64_t to)
	{
		const uint64_t next = (at + to - 1) / to * to;
		return next <= end && take(nullptr, next - at);
	}
	bool byte(uint8_t &out) { return take(&out, 1); }
	bool u32(uint32_t &out)
	{
		unsigned char b[4];
		if (!align(4) || !take(b, 4))
			return false;
		out = read_u32(b, big_endian);
		return true;
	}
	/* `length` bytes and the NUL after them. */
	bool text(uint64_t length, std::string *out)
	{
		if (length >= end - at)
			return false;
		if (out && length <= longest_kept) {
			out->resize(static_cast<size_t>(length));
			if (!take(reinterpret_cast<unsigned char *>(out->data()), length))
				return false;
		} else {
			if (out)
				out->clear();
			if (!take(nullptr, length))
				return false;
		}
		uint8_t nul = 1;
		return byte(nul) && nul == '\0';
	}
	bool string(std::string *out)
	{
		uint32_t length = 0;
		return u32(length) && text(length, out);
	}
	bool signature(std::string *out)
	{
		uint8_t length = 0;
		return byte(length) && text(length, out);
	}
	/* A number of `size` bytes, aligned to its size. */
	bool skip(size_t size) { return align(size) && take(nullptr, size); }
	/* A value of a single basic type; containers do not occur in the
	 * fields the protocol defines, and a field of another kind is taken
	 * as not understood. */
	bool value(char type, std::string *out)
	{
		switch (type) {
		case 'y':
			return skip(1);
		case 'n':
		case 'q':
			return skip(2);
		case 'b':
		case 'i':
		case 'u':
		case 'h':
			return skip(4);
		case 'x':
		case 't':
		case 'd':
			return skip(8);
		case 's':
		case 'o':
			return string(out);
		case 'g':
			return signature(out);
		default:
			return false;
		}
	}
};

enum field_code : uint8_t {
	field_interface = 2,
	field_member = 3,
	field_sender = 7,
	field_signature = 8,
};

/* The bytes of a header held whole. */
struct held_bytes {
	const unsigned char *at;
};

bool read_held(void *context, unsigned char *out, size_t size)
{
	auto *h = static_cast<held_bytes *>(context);
	if (out)
		memcpy(out, h->at, size);
	h->at += size;
	return true;
}

} /* namespace */

uint64_t wire_fixed::header_size() const
{
	return align8(wire_fixed_size + uint64_t{fields_length});
}

bool parse_wire_fixed(const unsigned char *bytes, wire_fixed &out)
{
	if (bytes[0] != 'l' && bytes[0] != 'B')
		return false;
	if (bytes[3] != 1)
		return false;
	wire_fixed f;
	f.big_endian = bytes[0] == 'B';
	f.type = bytes[1];
	f.flags = bytes[2];
	f.body_length = read_u32(bytes + 4, f.big_endian);
	f.serial = read_u32(bytes + 8, f.big_endian);
	f.fields_length = read_u32(bytes + 12, f.big_endian);
	if (f.fields_length > max_array || f.message_size() > max_message)
		return false;
	out = f;
	return true;
}

bool parse_wire_fields(const unsigned char *bytes, size_t size, const wire_fixed &fixed,
		       wire_fields &out)
{
	const uint64_t end = wire_fixed_size + uint64_t{fixed.fields_length};
	if (size < fixed.header_size() || end > size)
		return false;
	/* The walker never reads past the fields' end, which is within. */
	held_bytes held{bytes + wire_fixed_size};
	return read_wire_fields({&held, read_held}, fixed, SIZE_MAX, out);
}

bool read_wire_fields(const wire_byte_reader &in, const wire_fixed &fixed, size_t longest_kept,
		      wire_fields &out)
{
	field_reader r{in, wire_fixed_size + uint64_t{fixed.fields_length}, fixed.big_endian,
		       longest_kept};
	wire_fields f;
	while (r.at < r.end) {
		uint8_t code = 0;
		std::string type;
		if (!r.align(8) || !r.byte(code) || !r.signature(&type) || type.size() != 1)
			return false;
		std::string *keep = nullptr;
		const char *kept_type = "s";
		if (code == field_interface)
			keep = &f.interface;
		else if (code == field_member)
			keep = &f.member;
		else if (code == field_sender)
			keep = &f.sender;
		else if (code == field_signature) {
			keep = &f.signature;
			kept_type = "g";
		}
		/* The last field of a code counts, as GDBus takes them: a
		 * later one of another type leaves none. */
		if (keep && type != kept_type) {
			keep->clear();
			keep = nullptr;
		}
		if (!r.value(type[0], keep))
			return false;
	}
	out = std::move(f);
	return true;
}

} /* namespace lcd */
