/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "text_output.h"

#include <math.h>
#include <stdio.h>

#include <charconv>

#include "tool_error.h"

// Formats numbers and JSON and writes finished text to the standard output. A json_writer appends
// to one string, with need_comma_ as its memory between calls: a finished value or container sets
// it, and the next sibling then starts with a comma. Nothing checks the nesting, so callers must
// pair begin and end and give a key before each object member. Numbers get the shortest digits
// that read back as the same double.
std::string format_double(double v)
{
	/* Plain decimals for the values of a camera (0.0001, not 1e-04). */
	char buf[400];
	const double a = fabs(v);
	const bool plain = a == 0 || (a >= 1e-6 && a < 1e15);
	const auto r = plain ? std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed)
			     : std::to_chars(buf, buf + sizeof(buf), v);
	return std::string(buf, r.ptr);
}

// Clearing the flag here is what keeps the first element after an opening bracket free of a comma.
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
	// Written as a string value to share its comma and escaping; the flag is then cleared so that
	// no comma follows the colon.
	value(k);
	out_ += ':';
	need_comma_ = false;
	return *this;
}

json_writer &json_writer::value(std::string_view s)
{
	separate();
	out_ += '"';
	for (const char c : s) {
		const unsigned char u = static_cast<unsigned char>(c);
		if (c == '"' || c == '\\') {
			out_ += '\\';
			out_ += c;
		} else if (c == '\n') {
			out_ += "\\n";
		} else if (c == '\t') {
			out_ += "\\t";
		} else if (u < 0x20) {
			char esc[8];
			snprintf(esc, sizeof(esc), "\\u%04x", u);
			out_ += esc;
		} else {
			out_ += c;
		}
	}
	out_ += '"';
	need_comma_ = true;
	return *this;
}

json_writer &json_writer::value(double v)
{
	// JSON has no notation for infinity or NaN.
	if (!isfinite(v))
		return null();
	separate();
	out_ += format_double(v);
	need_comma_ = true;
	return *this;
}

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

void print_text(const std::string &text)
{
	// The flush brings out errors that buffering would hide, such as a full disk.
	if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0)
		failure("cannot write to the standard output");
}
