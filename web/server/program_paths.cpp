/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "program_paths.h"

#include <glib.h>

namespace lcw {

namespace {

/* Whether this process is the server of the build tree. */
bool from_build_tree()
{
	g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
	return self && g_strcmp0(self, LC_WEB_BUILD_PATH) == 0;
}

} /* namespace */

std::string daemon_program()
{
	return from_build_tree() ? LC_DAEMON_BUILD_PATH : LC_DAEMON_INSTALLED_PATH;
}

std::string tool_program()
{
	return from_build_tree() ? LC_TOOL_BUILD_PATH : LC_TOOL_INSTALLED_PATH;
}

} /* namespace lcw */
