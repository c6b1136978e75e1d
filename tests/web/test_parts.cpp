/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The server's own parts, on their own: which Host and Origin it takes,
 * how it reads a change, the thread the library's calls run on. */
#include <gtest/gtest.h>

#include <string>

#include "change_request.h"
#include "job_thread.h"
#include "options.h"
#include "request_guard.h"

using namespace lcw;

namespace {

// One row: where the server listens, the Host header it receives, and whether that header is to be
// taken.
struct host_case {
	const char *listen;
	uint16_t port;
	const char *host;
	bool allowed;
};

TEST(RequestGuard, HostNamesThisServer)
{
	// A loopback or wildcard listener takes the loopback names, in either case of letters, but
	// only with its own port. A listener on one outside address takes that address alone. IPv6
	// hosts are compared as addresses and not as text, so "[0:0::1]" matches "::1".
	const host_case cases[] = {
		{"127.0.0.1", 8080, "127.0.0.1:8080", true},
		{"127.0.0.1", 8080, "localhost:8080", true},
		{"127.0.0.1", 8080, "LOCALHOST:8080", true},
		{"127.0.0.1", 8080, "[::1]:8080", true},
		{"127.0.0.1", 8080, "127.0.0.1:8081", false}, /* another port */
		{"127.0.0.1", 8080, "127.0.0.1", false},      /* port 80 */
		{"127.0.0.1", 80, "127.0.0.1", true},
		{"127.0.0.1", 8080, "evil.example:8080", false}, /* DNS rebinding */
		{"127.0.0.1", 8080, "localhost.evil.example:8080", false},
		{"127.0.0.1", 8080, "camera.local:8080", true}, /* --allow-host */
		{"127.0.0.1", 8080, "camera.local", true},
		{"127.0.0.1", 8080, "Camera.Local:443", true},
		{"127.0.0.1", 8080, "", false},
		{"127.0.0.1", 8080, "127.0.0.1:8080x", false},
		{"127.0.0.1", 8080, "127.0.0.1:99999", false},
		{"192.0.2.7", 8080, "192.0.2.7:8080", true},
		{"192.0.2.7", 8080, "localhost:8080", false}, /* not on loopback */
		{"::1", 8080, "[::1]:8080", true},
		{"::1", 8080, "[0:0::1]:8080", true},
		{"0.0.0.0", 8080, "localhost:8080", true},
		{"0.0.0.0", 8080, "192.0.2.7:8080", false},
	};
	for (const host_case &c : cases) {
		// Every row has camera.local on its allow list. A name from that list is taken whatever
		// its port, which is why "Camera.Local:443" passes on a server at 8080.
		host_rules rules{c.listen, c.port, {"camera.local"}};
		EXPECT_EQ(host_allowed(rules, c.host), c.allowed)
			<< c.host << " listening on " << c.listen << ":" << c.port;
	}
	// A null host stands for a request without the header; it is refused and must not be
	// dereferenced.
	EXPECT_FALSE(host_allowed({"127.0.0.1", 8080, {}}, nullptr));
}

TEST(RequestGuard, OriginIsThePagesOwn)
{
	// The second argument is the request's own Host. An origin passes when it is http or https
	// followed by exactly that host and port.
	EXPECT_TRUE(origin_allowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
	EXPECT_TRUE(origin_allowed("https://camera.local", "camera.local"));
	EXPECT_FALSE(origin_allowed(nullptr, "127.0.0.1:8080"));
	// This is the text "null", which browsers send for an opaque origin, as distinct from the
	// absent header in the line above.
	EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8080"));
	EXPECT_FALSE(origin_allowed("http://evil.example", "127.0.0.1:8080"));
	// The whole of the right origin is a prefix of this one, so a comparison by prefix would
	// wrongly take it.
	EXPECT_FALSE(origin_allowed("http://127.0.0.1:8080.evil.example", "127.0.0.1:8080"));
	EXPECT_FALSE(origin_allowed("http://127.0.0.1:8081", "127.0.0.1:8080"));
}

TEST(Options, ListenAddress)
{
	listen_address a;
	EXPECT_TRUE(parse_listen_address("127.0.0.1:0", a));
	EXPECT_EQ(a.host, "127.0.0.1");
	EXPECT_EQ(a.port, 0);
	EXPECT_TRUE(parse_listen_address("[::1]:8080", a));
	EXPECT_EQ(a.host, "::1");
	EXPECT_EQ(a.port, 8080);
	// Names are not resolved, an IPv6 address needs its brackets to set the port apart, and the
	// port must be given and fit 16 bits: 65536 is one too many.
	for (const char *bad : {"127.0.0.1", "localhost:8080", "::1:8080", "[::1]", "1.2.3.4:65536",
				"1.2.3.4:-1", ":8080"})
		EXPECT_FALSE(parse_listen_address(bad, a)) << bad;
}

// A body and the answer expected for it. For a refusal, reason is only a fragment that the message
// must contain, so the wording around it may change.
struct change_case {
	const char *body;
	unsigned status; /* 0: taken */
	const char *reason;
};

TEST(ChangeRequest, ReadsAChangeOrSaysWhatIsWrong)
{
	// 400 is for a body that is malformed or has a member of the wrong type or name; 422 is for
	// one that reads well but asks for something that cannot be done. So "mode": 1.5 gives 400,
	// while a whole but unknown mode 7 gives 422.
	const change_case cases[] = {
		{R"({"manual": {"c3": -0.08}})", 0, ""},
		{R"({"manual": {"c3": -1, "c2": 0.5}, "mode": 2})", 0, ""},
		{R"({"mode": 2})", 0, ""},
		{R"({"alignment": 0.5})", 0, ""},
		{R"({"defaults": true})", 0, ""},
		{R"({"manual": {"c3": -0.08})", 400, "not JSON"},
		{R"([1])", 400, "a change is a JSON object"},
		{R"({})", 400, "nothing to change"},
		{R"({"manual": {"c3": "-0.08"}})", 400, "manual.c3: a number is needed"},
		{R"({"manual": {"c3": true}})", 400, "manual.c3: a number is needed"},
		{R"({"manual": {"x": 1}})", 400, "'x' is not a coefficient"},
		{R"({"manual": {"c03": 1}})", 400, "'c03' is not a coefficient"},
		{R"({"manual": {"c1025": 1}})", 400, "'c1025' is not a coefficient"},
		{R"({"manual": {}})", 400, "no coefficient is given"},
		{R"({"manual": [1]})", 400, "an object of coefficients"},
		{R"({"mode": 1.5})", 400, "mode: a whole number"},
		{R"({"mode": "1"})", 400, "mode: a whole number"},
		{R"({"alignment": null})", 400, "alignment: a number"},
		{R"({"defaults": false})", 400, "defaults: true"},
		{R"({"colour": 1})", 400, "unknown member 'colour'"},
		{R"({"automatic": {"c3": 0}})", 422, "no method that changes them"},
		{R"({"optical_axis": {"x": 1}})", 422, "no method for the optical axis"},
		{R"({"alignment": 0.5, "mode": 1})", 422, "a change of their own"},
		{R"({"manual": {"c3": 0}, "mode": 7})", 422, "mode 7 is not 0, 1 or 2"},
	};
	for (const change_case &c : cases) {
		// Fresh for each row, so that a coefficient or reason from one body cannot leak into the
		// next.
		change_request change;
		unsigned status = 0;
		std::string reason;
		const std::string body = c.body;
		const bool ok = parse_change(body.data(), body.size(), change, status, reason);
		EXPECT_EQ(ok, c.status == 0) << c.body << ": " << reason;
		if (c.status != 0) {
			EXPECT_EQ(status, c.status) << c.body;
			EXPECT_NE(reason.find(c.reason), std::string::npos)
				<< c.body << ": " << reason;
		}
	}
}

TEST(ChangeRequest, DeepNestingIsRefusedBeforeTheParser)
{
	/* 64 KiB of "[" would take the recursive parser's stack. */
	const std::string deep =
		"{\"manual\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
	change_request change;
	unsigned status = 0;
	std::string reason;
	// The body is 60011 bytes, fewer than the 70000 refused for their size below, so it is the
	// nesting that has to be reported here.
	EXPECT_FALSE(parse_change(deep.data(), deep.size(), change, status, reason));
	EXPECT_EQ(status, 400u);
	EXPECT_NE(reason.find("nests deeper"), std::string::npos) << reason;
	/* Brackets inside strings are text. */
	EXPECT_TRUE(json_depth_within(R"({"a": "[[[[[[[[[[[[[[[[[[[[[[[["})", 26, 2));
	// Spaces nest nothing, so only the length can refuse this body, with 413 and not 400. The
	// temporary string lives until the call has returned.
	EXPECT_FALSE(parse_change(std::string(70000, ' ').data(), 70000, change, status, reason));
	EXPECT_EQ(status, 413u);
}

TEST(ChangeRequest, EachChangeIsOneCallOfTheService)
{
	// The coefficients in force, c1 first: c3 is -0.05 and c4 is 0.
	const std::vector<double> now = {1, 0, -0.05, 0};
	struct call_case {
		const char *body;
		const char *method;
		const char *args;
	};
	// Coefficients alone go out as a sparse map, but together with a mode they need the full list.
	// For c3 = -0.08 and mode 2, c1 and c2 are filled in from now as 1 and 0, c3 is replaced, and
	// c4 is left off, giving a count of 3. The last two numbers follow the mode: 1, 1 for mode 2
	// and 0, 0 for mode 0.
	const call_case cases[] = {
		{R"({"manual": {"c3": -0.08}})", "SetCoefficients",
		 "({3: -0.080000000000000002},)"},
		{R"({"mode": 2})", "SetMode", "(2,)"},
		{R"({"alignment": 0.5})", "SetAlignment", "(0.5,)"},
		{R"({"defaults": true})", "ResetToDefaults", ""},
		/* c1 to the highest given, the others as they are, and the flags. */
		{R"({"manual": {"c3": -0.08}, "mode": 2})", "SetParameters",
		 "(3, [1.0, 0.0, -0.080000000000000002], 1, 1)"},
		{R"({"manual": {"c2": 0.5}, "mode": 0})", "SetParameters", "(2, [1.0, 0.5], 0, 0)"},
	};
	for (const call_case &c : cases) {
		change_request change;
		unsigned status = 0;
		std::string reason;
		const std::string body = c.body;
		ASSERT_TRUE(parse_change(body.data(), body.size(), change, status, reason))
			<< reason;
		const lct::service_request r = change_call(change, now);
		EXPECT_STREQ(r.method, c.method) << c.body;
		// Arguments are compared as printed text without type annotations; doubles show 17
		// significant digits, hence -0.080000000000000002. The empty string is duplicated because
		// g_autofree frees whichever branch was taken.
		g_autofree char *args =
			r.args ? g_variant_print(r.args.get(), FALSE) : g_strdup("");
		EXPECT_STREQ(args, c.args) << c.body;
	}
}

/* What GLib leaves on the thread's context while a job runs is done before
 * the thread ends: a D-Bus proxy the library made and dropped there hands
 * its subscriptions' data back to be freed that way, in an idle. */
TEST(JobThread, WhatAJobLeavesOnItsContextIsDoneBeforeItEnds)
{
	// Declared outside the block so that it outlives the thread whose idle callback writes to it.
	bool done = false;
	{
		job_thread thread("test-jobs");
		thread.post([&done] {
			// The job drops its own reference when it returns; the one taken by g_source_attach
			// keeps the source alive on the context until it has run.
			g_autoptr(GSource) idle = g_idle_source_new();
			g_source_set_callback(
				idle,
				[](gpointer flag) -> gboolean {
					*static_cast<bool *>(flag) = true;
					return G_SOURCE_REMOVE;
				},
				&done, nullptr);
			// The job only attaches the source and returns, so the callback can run only if the
			// thread iterates its context afterwards. Were no thread default set, this would be
			// null and the source would go to the global context, which this test does not run.
			g_source_attach(idle, g_main_context_get_thread_default());
		});
	}
	// The flag is a plain bool, so reading it here relies on the destructor at the end of the
	// block having waited for the thread.
	EXPECT_TRUE(done);
}

} /* namespace */
