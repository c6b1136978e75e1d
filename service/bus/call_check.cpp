/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "call_check.h"

#include <glib.h>

#include "lens_correction_programs.h"

namespace lcd {

namespace {

constexpr char unknown_interface[] = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr char limits_exceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";

call_verdict refusal(const char *name, std::string message)
{
	call_verdict v;
	v.error_name = name;
	v.message = std::move(message);
	return v;
}

bool has_interface(const std::string &interface)
{
	for (const method_row &m : method_table()) {
		if (interface == m.interface)
			return true;
	}
	return false;
}

/* A call without an interface names its method by the member alone. */
const method_row *find_member(const std::string &member)
{
	for (const method_row &m : method_table()) {
		if (member == m.member)
			return &m;
	}
	return nullptr;
}

} /* namespace */

call_verdict check_call(const wire_fixed &fixed, const wire_fields &fields)
{
	/* A call to the service's object, named by its own names, needs a
	 * few hundred bytes of header; more is an object the service does
	 * not have, or a caller making GDBus read it for nothing. */
	if (fixed.header_size() > longest_call_header) {
		g_autofree char *text =
			g_strdup_printf("a header of %" G_GUINT64_FORMAT
					" bytes: a call to this service has at most %zu",
					fixed.header_size(), longest_call_header);
		return refusal(limits_exceeded, text);
	}
	const method_row *row = fields.interface.empty() ? find_member(fields.member)
							 : find_method(fields.interface.c_str(),
								       fields.member.c_str());
	/* The words GDBus used when it answered these itself. */
	if (!row && !fields.interface.empty() && !has_interface(fields.interface))
		return refusal(unknown_interface, "No such interface “" + fields.interface + "”");
	if (!row)
		return refusal(lc_error_unknown_method, "No such method “" + fields.member + "”");
	/* The size first, as the relay has always refused it. */
	if (fixed.body_length > row->largest_body) {
		g_autofree char *text =
			g_strdup_printf("a body of %" G_GUINT32_FORMAT
					" bytes: the arguments of this call are at most %zu bytes",
					fixed.body_length, row->largest_body);
		return refusal(limits_exceeded, text);
	}
	/* A body without a signature carries no arguments anyone could read. */
	if (fields.signature != row->in_signature ||
	    (fields.signature.empty() && fixed.body_length > 0))
		return refusal(lc_error_invalid_args,
			       "Type of message, “(" + fields.signature +
				       ")”, does not match expected type “(" + row->in_signature +
				       ")”");
	call_verdict v;
	v.row = row;
	return v;
}

} /* namespace lcd */
