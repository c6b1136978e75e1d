/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * A call checked against its method's row of the method table before
 * anything parses it: from the header alone, the relay knows whether the
 * service has the method, whether the body is larger than its arguments
 * can be, and whether it carries the method's arguments at all. A call
 * that fails is refused, its body skipped unread.
 */

#include <stddef.h>

#include <string>

#include "methods.h"
#include "wire_header.h"

namespace lcd {

/* The longest header of a call the relay passes on, fields and padding
 * included: the service's object path, interfaces and names take a few
 * hundred bytes at most. */
inline constexpr size_t longest_call_header = 1024;

struct call_verdict {
	const method_row *row = nullptr;  /* the method, when the call may go on */
	const char *error_name = nullptr; /* the refusal's, otherwise */
	std::string message;
};

call_verdict check_call(const wire_fixed &fixed, const wire_fields &fields);

} /* namespace lcd */
