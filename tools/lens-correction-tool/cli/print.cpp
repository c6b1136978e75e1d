/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "cli/print.h"

#include <errno.h>
#include <glib.h>
#include <stdio.h>

#include "cli/tool_error.h"

namespace lct {

// Writes a command's results and its help to stdout, flushing the results at once so that a write
// error still reaches the exit status.
void print_text(const std::string &text)
{
	if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
		// Kept first, as building the message could change errno, and write_failure needs it to
		// recognise EPIPE.
		const int err = errno;
		write_failure(std::string("the standard output: ") + g_strerror(err), err);
	}
}

int print_help(const char *text)
{
	fputs(text, stdout);
	return 0;
}

} /* namespace lct */
