/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

namespace lct {

/* The shortest text that reads back as exactly v ("0.1", "1000", "-3.5e-07"). */
std::string format_double(double v);

/* A distance in pixels to three decimals: "0.178 px". */
std::string format_pixels(double v);

/*
 * text as it may go to a terminal: control characters (C0 but newline and
 * tab, DEL, C1) and bytes that are not UTF-8 become \xNN, and a backslash
 * becomes \\, so that a file with escape sequences cannot drive the
 * terminal and what is shown still tells the bytes apart.
 */
std::string printable(std::string_view text);

/*
 * A JSON document built in order: begin/end objects and arrays, keys and
 * values; commas are placed by the writer. Non-finite numbers become null.
 */
class json_writer {
public:
	json_writer &begin_object();
	json_writer &end_object();
	json_writer &begin_array();
	json_writer &end_array();
	json_writer &key(std::string_view k);
	json_writer &value(std::string_view s);
	json_writer &value(const char *s) { return value(std::string_view(s)); }
	json_writer &value(double v);
	json_writer &value(int64_t v);
	json_writer &value(int32_t v) { return value(static_cast<int64_t>(v)); }
	json_writer &value(uint32_t v) { return value(static_cast<int64_t>(v)); }
	json_writer &value(bool v);
	json_writer &null();

	/* The document and a newline. */
	std::string text() const { return out_ + "\n"; }

private:
	void separate();
	std::string out_;
	bool need_comma_ = false;
};

} /* namespace lct */
