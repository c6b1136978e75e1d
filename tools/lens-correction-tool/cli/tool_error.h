/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <errno.h>

#include <string>

namespace lct {

/*
 * The one rule for errors in the tool and in tools/common:
 *
 * - The reusable parts (tools/common, and the tool's calibration/ and
 *   check/) return their errors: false, with a one-line message that names
 *   what is wrong and that a command can show as it stands. They throw
 *   nothing and print nothing, so that another program (the tuning page's
 *   web server) can use them as they are.
 * - The commands (commands/, and the command line and library session
 *   they run in: cli/ and session/) turn them into messages: they throw a
 *   tool_error, which main() alone catches, printing its message as
 *   "lens-correction-tool: MESSAGE" on stderr and ending with its status.
 *   Every resource on the way out is held by RAII.
 *
 * (The library itself returns 0 or -1 and logs the reason; the service
 * answers each method with an outcome: each layer keeps its own way.)
 */

/* How a command ends early: a one-line message for stderr and the exit
 * status. */
struct tool_error {
	int status;
	std::string message;
};

constexpr int exit_failure_status = 1;
constexpr int exit_usage_status = 2;

/* A wrong command line: unknown option, missing or malformed argument. */
[[noreturn]] inline void usage_error(std::string message)
{
	throw tool_error{exit_usage_status, std::move(message)};
}

/* The command was understood but cannot be carried out. */
[[noreturn]] inline void failure(std::string message)
{
	throw tool_error{exit_failure_status, std::move(message)};
}

/*
 * The reader of the standard output has gone (EPIPE, as in "| head"): it
 * had enough. The command ends quietly with status 0, as coreutils' do.
 */
[[noreturn]] inline void reader_gone()
{
	throw tool_error{0, ""};
}

/* A failed write of an output (err its errno): quiet when the reader has gone. */
[[noreturn]] inline void write_failure(const std::string &message, int err)
{
	if (err == EPIPE)
		reader_gone();
	failure("cannot write " + message);
}

} /* namespace lct */
