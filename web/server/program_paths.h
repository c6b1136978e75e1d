/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

namespace lcw {

/*
 * Where the programs the server starts are: lens-correctiond and
 * dbus-daemon for --demo, lens-correction-tool for a calibration. The
 * server of a build tree starts the programs built beside it (so that a
 * clone's demo runs without installing anything); another copy, those in
 * its own directory if they are there, else the installed ones. dbus-daemon
 * is the system's, found on PATH.
 */
std::string daemon_program();
std::string tool_program();

} /* namespace lcw */
