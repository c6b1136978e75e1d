/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* What one method call of the service comes to. */

#include <glib.h>

#include <memory>
#include <string>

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

inline outcome applied()
{
	outcome o;
	o.updated = true;
	return o;
}

} /* namespace lcd */
