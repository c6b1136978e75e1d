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

/* NAME in this server's own directory, where a copy of the programs put
 * together (as for another user who cannot reach the build tree) has it;
 * empty when it is not there. */
std::string beside_self(const char *name)
{
	g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
	if (!self)
		return {};
	g_autofree char *dir = g_path_get_dirname(self);
	g_autofree char *path = g_build_filename(dir, name, nullptr);
	return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) ? path : std::string();
}

std::string program(const char *name, const char *built, const char *installed)
{
	if (from_build_tree())
		return built;
	std::string beside = beside_self(name);
	return beside.empty() ? installed : beside;
}

} /* namespace */

std::string daemon_program()
{
	return program("lens-correctiond", LC_DAEMON_BUILD_PATH, LC_DAEMON_INSTALLED_PATH);
}

std::string tool_program()
{
	return program("lens-correction-tool", LC_TOOL_BUILD_PATH, LC_TOOL_INSTALLED_PATH);
}

} /* namespace lcw */
