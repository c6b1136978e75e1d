/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <errno.h>

#include <string>

/*
 * How a subcommand ends early: a one-line message for stderr and the exit
 * status. Thrown by the command-line side of the tool only, and caught in
 * main(); every resource on the way out is held by RAII.
 */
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
