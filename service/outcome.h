/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* What one method call of the service comes to. */

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lens_correction_programs.h"

namespace lcd {

struct variant_unref {
	void operator()(GVariant *v) const { g_variant_unref(v); }
};
using variant_ptr = std::unique_ptr<GVariant, variant_unref>;

/* Takes a new (possibly floating) GVariant into ownership. */
inline variant_ptr own_variant(GVariant *v)
{
	return variant_ptr(v ? g_variant_ref_sink(v) : nullptr);
}

struct outcome {
	variant_ptr reply;		  /* the reply tuple; null for an empty reply */
	const char *error_name = nullptr; /* non-null: the call is refused */
	std::string error_message;
	bool updated = false; /* a setter succeeded: the update signal follows */
	std::string change;   /* what it changed, for the log */
};

inline outcome reply_with(GVariant *tuple)
{
	outcome o;
	o.reply = own_variant(tuple);
	return o;
}

inline outcome refused(const char *error_name, std::string message)
{
	outcome o;
	o.error_name = error_name;
	o.error_message = std::move(message);
	return o;
}

inline outcome invalid(std::string message)
{
	return refused(lc_error_invalid_args, std::move(message));
}

/* A refusal names every problem of the call, in the order of its
 * arguments, on one line joined by "; " (as lens-correction-tool's own set
 * does). A problem repeated is named once, and a call of a thousand wrong
 * entries gets the first of them and their count, not a message of tens of
 * kilobytes. */
inline constexpr size_t most_problems_named = 16;

inline outcome invalid(const std::vector<std::string> &problems)
{
	std::vector<std::string> named;
	size_t more = 0;
	for (const std::string &p : problems) {
		if (std::find(named.begin(), named.end(), p) != named.end())
			continue;
		if (named.size() < most_problems_named)
			named.push_back(p);
		else
			more++;
	}
	std::string message;
	for (const std::string &p : named)
		message += (message.empty() ? "" : "; ") + p;
	if (more > 0)
		message += "; and " + std::to_string(more) + " more";
	return invalid(std::move(message));
}

inline outcome applied()
{
	outcome o;
	o.updated = true;
	return o;
}

} /* namespace lcd */
