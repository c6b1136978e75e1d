/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

namespace lct {

/* What a command prints on the standard output. */

/* Writes text to stdout; a failed write (a closed pipe, a full disk) is a
 * failure of the command. */
void print_text(const std::string &text);

/* A command's --help text on stdout; returns the exit status, 0. */
int print_help(const char *text);

} /* namespace lct */
