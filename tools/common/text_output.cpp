/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/text_output.h"

#include <glib.h>
#include <math.h>
#include <stdio.h>

#include <charconv>

namespace lct {

// Turns numbers and untrusted text into output for a terminal or a JSON document. The JSON writer
// appends to one string and shares a single comma flag between its methods; it does not track
// nesting, so the caller must balance begin and end and put a key before each value of an object.
// Its doubles go through the same formatting as plain text.
std::string format_double(double v)
{
	/* Plain decimals for the values of a camera (0.0001, not 1e-04). */
	char buf[400];
	const double a = fabs(v);
	// NaN fails both comparisons and takes the general form, as do 1e15 and above.
	const bool plain = a == 0 || (a >= 1e-6 && a < 1e15);
	const auto r = plain ? std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed)
			     : std::to_chars(buf, buf + sizeof(buf), v);
	// to_chars writes no terminating zero, so r.ptr marks the end.
	return std::string(buf, r.ptr);
}

namespace {

void append_hex(std::string &out, unsigned char byte)
{
	char esc[8];
	snprintf(esc, sizeof(esc), "\\x%02x", byte);
	out += esc;
}

} /* namespace */

std::string format_pixels(double v)
{
	char text[32];
	snprintf(text, sizeof text, "%.3f px", v);
	return text;
}

std::string printable(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	size_t i = 0;
	while (i < text.size()) {
		const unsigned char u = static_cast<unsigned char>(text[i]);
		if (u < 0x80) {
			if (u == '\\')
				out += "\\\\";
			else if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7f)
				append_hex(out, u);
			else
				out += static_cast<char>(u);
			i++;
			continue;
		}
		const gunichar c = g_utf8_get_char_validated(text.data() + i,
							     static_cast<gssize>(text.size() - i));
		// -1 is an invalid sequence, -2 one cut off by the end. Only one byte is consumed, so
		// decoding resumes at the next: a final e2 82 gives \xe2\x82.
		if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
			append_hex(out, u);
			i++;
			continue;
		}
		const size_t length = static_cast<size_t>(g_unichar_to_utf8(c, nullptr));
		// C1 controls are valid UTF-8 but are shown byte by byte: U+0085 becomes \xc2\x85.
		if (c >= 0x80 && c < 0xa0) {
			for (size_t k = 0; k < length; k++)
				append_hex(out, static_cast<unsigned char>(text[i + k]));
		} else {
			out.append(text.data() + i, length);
		}
		i += length;
	}
	return out;
}

// Runs before each value or opening bracket. Clearing the flag leaves the first item of a new
// container without a comma.
void json_writer::separate()
{
	if (need_comma_)
		out_ += ',';
	need_comma_ = false;
}

json_writer &json_writer::begin_object()
{
	separate();
	out_ += '{';
	return *this;
}

json_writer &json_writer::end_object()
{
	out_ += '}';
	// Set even after an empty object, so that a following sibling gets its comma.
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::begin_array()
{
	separate();
	out_ += '[';
	return *this;
}

json_writer &json_writer::end_array()
{
	out_ += ']';
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::key(std::string_view k)
{
	// Writes the comma, quotes and escapes; the flag it sets is cleared below so that no comma
	// follows the colon.
	value(k);
	out_ += ':';
	need_comma_ = false;
	return *this;
}

json_writer &json_writer::value(std::string_view s)
{
	separate();
	out_ += '"';
	for (size_t i = 0; i < s.size(); i++) {
		const char c = s[i];
		const unsigned char u = static_cast<unsigned char>(c);
		if (c == '"' || c == '\\') {
			out_ += '\\';
			out_ += c;
		} else if (c == '\n') {
			out_ += "\\n";
		} else if (c == '\t') {
			out_ += "\\t";
		} else if (u < 0x20 || u == 0x7f) {
			char esc[8];
			snprintf(esc, sizeof(esc), "\\u%04x", u);
			out_ += esc;
		} else if (u < 0x80) {
			out_ += c;
		} else {
			/* JSON is UTF-8: a byte of a file that is not becomes U+FFFD,
			 * and C1 controls, which JSON allows raw, are escaped. */
			const gunichar cp = g_utf8_get_char_validated(
				s.data() + i, static_cast<gssize>(s.size() - i));
			if (cp == static_cast<gunichar>(-1) || cp == static_cast<gunichar>(-2)) {
				out_ += "\\ufffd";
				continue;
			}
			const auto length = static_cast<size_t>(g_unichar_to_utf8(cp, nullptr));
			if (cp < 0xa0) {
				char esc[8];
				snprintf(esc, sizeof(esc), "\\u%04x", cp);
				out_ += esc;
			} else {
				out_.append(s.data() + i, length);
			}
			// The loop's own increment adds the last byte.
			i += length - 1;
		}
	}
	out_ += '"';
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::value(double v)
{
	if (!isfinite(v))
		return null();
	separate();
	out_ += format_double(v);
	need_comma_ = true;
	return *this;
}

// The 32-bit overloads widen to this one, so an unsigned 4294967295 keeps its value.
json_writer &json_writer::value(int64_t v)
{
	separate();
	out_ += std::to_string(v);
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::value(bool v)
{
	separate();
	out_ += v ? "true" : "false";
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::null()
{
	separate();
	out_ += "null";
	need_comma_ = true;
	return *this;
}

} /* namespace lct */
