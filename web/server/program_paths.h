/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

namespace lcw {

/*
 * Where the programs the server starts are: lens-correctiond and
 * dbus-daemon for --demo, lens-correction-tool for a calibration. The
 * installed server starts the installed programs; the server of a build
 * tree, the programs built beside it (so that a clone's demo runs without
 * installing anything). dbus-daemon is the system's, found on PATH.
 */
std::string daemon_program();
std::string tool_program();

} /* namespace lcw */
