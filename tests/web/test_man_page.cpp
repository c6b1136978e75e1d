/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* lens-correction-web(8) names every option the server takes, and every
 * resource it answers. */
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "man_page.h"

namespace {

std::string read_text(const char *path)
{
	// A failed read records a failure but does not stop the test; text then stays null and the
	// caller gets "".
	g_autofree char *text = nullptr;
	EXPECT_TRUE(g_file_get_contents(path, &text, nullptr, nullptr)) << path;
	return text ? text : "";
}

TEST(WebManPage, NamesEveryOptionOfHelp)
{
	g_autofree char *out = nullptr;
	const char *argv[] = {LC_WEB_SERVER_PATH, "--help", nullptr};
	ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_DEFAULT,
				 nullptr, nullptr, &out, nullptr, nullptr, nullptr));
	// The option must open an indented line and be followed by a space or "=", so one mentioned
	// inside another option's description is not picked up.
	const std::set<std::string> help = lc_test::options_in(out, "\\n +(--[a-z-]+)[ =]");
	const std::set<std::string> page =
		lc_test::options_in(read_text(LC_WEB_MAN_PAGE), "\\*(--[a-z-]+)\\*");
	// With an empty set the loop below would pass without checking anything.
	ASSERT_FALSE(help.empty()) << out;
	for (const std::string &option : help) {
		if (option != "--help-all" && option != "--help") {
			EXPECT_TRUE(page.count(option)) << option << " is not in the manual page";
		}
	}
	// GLib prints its own help option as "-h, --help", which the pattern above does not match, so
	// --help is excepted here.
	for (const std::string &option : page)
		EXPECT_TRUE(help.count(option) || option == "--help")
			<< option << " of the manual page is not an option";
}

TEST(WebManPage, NamesEveryResource)
{
	const std::string page = read_text(LC_WEB_MAN_PAGE);
	// The closing "*" on the two calibrate entries keeps "/api/calibrate/apply" or
	// "/api/calibrate/report.png" from standing in for them.
	for (const char *resource :
	     {"GET /api/parameters", "POST /api/parameters", "GET /api/events",
	      "GET /api/preview.png", "PUT /api/photo", "DELETE /api/photo", "POST /api/calibrate*",
	      "GET /api/calibrate*", "GET /api/calibrate/report.png", "POST /api/calibrate/apply",
	      "GET /api/table"})
		EXPECT_NE(page.find(std::string("*") + resource), std::string::npos) << resource;
}

} /* namespace */
