/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The recipe of doc/trying-the-service.md, run as a user who is not root
 * (nobody, in no group of the policy): each of its runnable blocks in a
 * fresh directory of nobody's own that holds a copy of data/ and the
 * daemon, staged there because the build tree may be out of nobody's
 * reach (a clone in root's home). The recipe ends with its own checks
 * (set -e, and a grep of the saved file), so a block that exits 0 is a
 * recipe that worked.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "as_nobody.h"
#include "daemon_process.h"
#include "temp_root.h"

namespace {

using lc_test::nobody_id;

/* The bodies of the page's ```sh run blocks, in order. */
std::vector<std::string> runnable_blocks(const std::string &page)
{
	std::vector<std::string> blocks;
	const std::string open = "```sh run\n";
	for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
		at += open.size();
		const size_t end = page.find("\n```", at);
		if (end == std::string::npos)
			break;
		blocks.push_back(page.substr(at, end + 1 - at));
		at = end;
	}
	return blocks;
}

std::string run_checked(const std::vector<std::string> &argv)
{
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	g_autofree char *err = nullptr;
	int status = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
			  nullptr, &err, &status, &error))
		return error->message;
	return lc_service_test::exit_code_of(status) == 0 ? "" : std::string(err ? err : "failed");
}

/* A directory of nobody's own with data/ and bin/lens-correctiond. */
class nobody_directory {
public:
	nobody_directory()
	{
		g_autofree char *dir = g_dir_make_tmp("lc-try-XXXXXX", nullptr);
		if (!dir)
			throw std::runtime_error("cannot make a directory for the recipe");
		dir_ = dir;
		const std::string bin = dir_ + "/bin";
		for (const std::string &problem :
		     {run_checked({"cp", "-r", LC_SOURCE_DIR "/data", dir_ + "/data"}),
		      run_checked({"mkdir", bin}),
		      run_checked({"cp", LC_DAEMON_PATH, bin + "/lens-correctiond"}),
		      run_checked({"chmod", "-R", "u+rwX,go+rX", dir_}),
		      run_checked({"chown", "-R",
				   std::to_string(nobody_id) + ":" + std::to_string(nobody_id),
				   dir_})}) {
			if (!problem.empty())
				throw std::runtime_error("cannot stage the recipe: " + problem);
		}
	}
	~nobody_directory() { lc_test::remove_tree(dir_); }
	nobody_directory(const nobody_directory &) = delete;
	nobody_directory &operator=(const nobody_directory &) = delete;
	const std::string &path() const { return dir_; }

private:
	std::string dir_;
};

TEST(TryingTheService, RecipeWorksForAUserWhoIsNotRoot)
{
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to run the recipe as nobody";
#if defined(LC_TEST_UNDER_EMULATOR)
	GTEST_SKIP() << "the daemon of a cross build runs only under the emulator, through a "
			"wrapper in the build tree";
#endif
	g_autofree char *page = nullptr;
	g_autoptr(GError) error = nullptr;
	ASSERT_TRUE(g_file_get_contents(LC_TRYING_PAGE, &page, nullptr, &error)) << error->message;
	const std::vector<std::string> blocks = runnable_blocks(page);
	ASSERT_FALSE(blocks.empty()) << LC_TRYING_PAGE << " has no ```sh run block";

	for (const std::string &block : blocks) {
		SCOPED_TRACE(block);
		const nobody_directory dir;
		const std::string path = dir.path() + "/bin:/usr/local/bin:/usr/bin:/bin";
		const std::string home = "HOME=" + dir.path();
		const std::string path_env = "PATH=" + path;
		const char *argv[] = {"/bin/bash", "-euo",	  "pipefail",
				      "-c",	   block.c_str(), nullptr};
		const char *envp[] = {
			path_env.c_str(), home.c_str(),	  "LC_SOURCE_DIR=" LC_SOURCE_DIR,
			"TMPDIR=/tmp",	  "LANG=C.UTF-8", nullptr};
		g_autofree char *out = nullptr;
		g_autofree char *err = nullptr;
		int status = 0;
		ASSERT_TRUE(g_spawn_sync(dir.path().c_str(), const_cast<char **>(argv),
					 const_cast<char **>(envp), G_SPAWN_DEFAULT,
					 lc_test::become_nobody, nullptr, &out, &err, &status,
					 &error))
			<< error->message;
		EXPECT_EQ(lc_service_test::exit_code_of(status), 0) << "stdout:\n"
								    << out << "stderr:\n"
								    << err;
	}
}

} /* namespace */
