/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "staged_probe.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <stdexcept>

#include "staged_probe_files.h"
#include "temp_root.h"

namespace lc_service_test {

namespace {

// Copies a client program and its shared library into a fresh directory and builds the argument
// list and environment that run the copy. The constructor does all the copying; command() and
// environment() only derive strings from dir_. Their results are usable only while the object
// lives, as the destructor removes the directory.
void copy_file(const std::string &from, const std::string &to, int mode)
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(from.c_str(), &content, &length, &error) ||
	    !g_file_set_contents(to.c_str(), content, static_cast<gssize>(length), &error))
		throw std::runtime_error("cannot stage " + from + ": " + error->message);
	// Set explicitly because chmod, unlike file creation, is not narrowed by the umask.
	if (g_chmod(to.c_str(), mode) != 0)
		throw std::runtime_error("cannot set the mode of " + to);
}

} /* namespace */

staged_probe::staged_probe()
{
	g_autofree char *dir = g_dir_make_tmp("lc-probe-XXXXXX", nullptr);
	if (!dir)
		throw std::runtime_error("cannot create a directory for the probe");
	dir_ = dir;
	// g_dir_make_tmp() creates the directory with mode 0700, which would keep other users out.
	if (g_chmod(dir, 0755) != 0)
		throw std::runtime_error("cannot open " + dir_ + " to every user");
	copy_file(LC_PROBE_BINARY, dir_ + "/lc-client-probe", 0755);
	/* Under the name the probe asks the loader for. */
	copy_file(LC_LIBRARY_FILE, dir_ + "/" LC_LIBRARY_SONAME, 0644);
}

staged_probe::~staged_probe()
{
	lc_test::remove_tree(dir_);
}

std::vector<std::string> staged_probe::command(const std::vector<std::string> &args) const
{
	std::vector<std::string> argv;
	// The word list ends with a null; when it is empty, the probe itself becomes argv[0].
	for (const char *const *word = lc_probe_emulator; *word; word++)
		argv.emplace_back(*word);
	argv.push_back(dir_ + "/lc-client-probe");
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

std::vector<std::string> staged_probe::environment() const
{
	/* The loader looks here before the build tree that the probe's
	 * run path names, which may be out of reach. */
	g_auto(GStrv) env = g_get_environ();
	// g_environ_setenv() consumes the old array and may move it, so its result must replace env.
	// TRUE overrides an inherited value.
	env = g_environ_setenv(env, "LD_LIBRARY_PATH", dir_.c_str(), TRUE);
	std::vector<std::string> out;
	for (char **e = env; *e; e++)
		out.emplace_back(*e);
	return out;
}

} /* namespace lc_service_test */
