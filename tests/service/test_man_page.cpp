/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The manual page against the daemon's own --help: every option it lists
 * is described in lens-correctiond(8), and the page names no other.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <set>
#include <string>

#include "man_page.h"

using lc_test::options_in;

TEST(ServiceManPage, DescribesEveryOptionOfTheHelp)
{
	const char *argv[] = {LC_DAEMON_PATH, "--help", nullptr};
	g_autofree char *out = nullptr;
	g_autofree char *err = nullptr;
	int wait_status = 0;
	g_autoptr(GError) error = nullptr;
	ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT,
				 nullptr, nullptr, &out, &err, &wait_status, &error))
		<< error->message;
	ASSERT_TRUE(g_spawn_check_wait_status(wait_status, nullptr)) << err;

	g_autofree char *page = nullptr;
	ASSERT_TRUE(g_file_get_contents(LC_SERVICE_MAN_PAGE, &page, nullptr, &error))
		<< error->message;

	/* GOption's lines: "  -h, --help   Show help options", "  --root=DIR ...". */
	const std::set<std::string> help = options_in(out, R"((?:^|\n|,)\s+(--?[a-z][a-z-]*))");
	const std::set<std::string> described = options_in(page, R"(\*(--?[a-z][a-z-]*)\*)");
	ASSERT_GE(help.size(), 5u) << out;
	for (const std::string &option : help)
		EXPECT_TRUE(described.count(option))
			<< "lens-correctiond(8) does not describe " << option;
	for (const std::string &option : described)
		EXPECT_TRUE(help.count(option))
			<< "lens-correctiond(8) names " << option << ", which --help does not list";
}
