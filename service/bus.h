/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

namespace lcd {

/*
 * Connects to the system bus, runs start_library() (false: it could not
 * start), and serves the interface until SIGTERM or SIGINT, which give 0,
 * or until the library cannot start, or the bus connection or the name
 * cannot be had or is lost, which give 1. Returns that status.
 */
int serve_on_system_bus(bool (*start_library)(void));

} /* namespace lcd */
