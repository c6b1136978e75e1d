/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-web's HTTP interface with a plain client: what it
 * answers, and that bad input and hostile callers are refused with a
 * clear reason and change nothing.
 */
#include <glib.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "png_fixture.h"
#include "text_match.h"
#include "tool_process.h"
#include "web_fixture.h"

using lc_test::contains;
using namespace lc_web_test;

namespace {

class WebApi : public web_test {
protected:
	void SetUp() override
	{
		web_test::SetUp();
		ASSERT_TRUE(start_server({"--allow-host", "camera.local"}))
			<< "the server did not start";
	}
};

/* A real PNG: the repository's picture of the example camera. */
std::string a_png()
{
	g_autofree char *data = nullptr;
	gsize size = 0;
	g_file_get_contents((std::string(LC_SOURCE_DIR) + "/doc/example-preview.png").c_str(),
			    &data, &size, nullptr);
	return std::string(data ? data : "", size);
}

TEST_F(WebApi, ParametersJoinTheServiceAndTheConfiguration)
{
	const http_response r = get("/api/parameters");
	ASSERT_EQ(r.status, 200) << r.body;
	EXPECT_EQ(r.headers.at("content-type"), "application/json");
	EXPECT_TRUE(contains(r.body, R"("service":{"reachable":true})")) << r.body;
	EXPECT_TRUE(contains(r.body, R"("manual":{"c1":1,"c2":0,"c3":-0.0500030517578125,"c4":0})"))
		<< r.body;
	EXPECT_TRUE(contains(
		r.body,
		R"({"key":"c1","min":1,"max":1,"resolution":0.0001,"default":1,"read_only":true})"))
		<< r.body;
	EXPECT_TRUE(contains(r.body, R"("optical_axis":{"x":960,"y":540,"read_only":false})"));
	EXPECT_TRUE(contains(r.body, R"("image":{"width":1920,"height":1080})"));
	EXPECT_TRUE(contains(r.body, R"("fraction_bits":{"math":16,"table":4})"));
	EXPECT_TRUE(contains(r.body, R"("alignment":{"value":0,"supported":false})"));
	/* The page and its safety headers. */
	const http_response page = get("/");
	ASSERT_EQ(page.status, 200);
	EXPECT_TRUE(contains(page.body, "<img id=\"preview\""));
	EXPECT_TRUE(contains(page.headers.at("content-security-policy"), "default-src 'none'"));
	EXPECT_EQ(page.headers.at("x-frame-options"), "DENY");
}

TEST_F(WebApi, AChangeGoesThroughTheServiceAndAnswersTheNewSet)
{
	const http_response r =
		post_json("/api/parameters", R"({"manual": {"c3": -0.08}, "mode": 1})");
	ASSERT_EQ(r.status, 200) << r.body;
	EXPECT_TRUE(contains(r.body, R"("mode":1)")) << r.body;
	EXPECT_TRUE(contains(r.body, R"("c3":-0.0800018310546875)")) << r.body;
	EXPECT_EQ(service_parameters(),
		  "(uint32 1, uint32 4, [1.0, 0.0, -0.0800018310546875, 0.0], 1, 0)");
	/* The server wrote none of the camera's files: the service did. */
	EXPECT_TRUE(contains(root.read(lc_test::temp_root::config_file), "c3=-0.0800018310546875"));
}

/* Every refusal of a change says why and changes nothing. */
TEST_F(WebApi, BadChangesAreRefusedAndChangeNothing)
{
	struct refusal {
		std::string body;
		int status;
		const char *reason;
	};
	const refusal cases[] = {
		{R"({"manual": {"c3": )", 400, "the body is not JSON"},
		{R"(["c3", -0.08])", 400, "a change is a JSON object"},
		{R"({"manual": {"c3": "-0.08"}})", 400, "manual.c3: a number is needed"},
		{R"({"mode": "2"})", 400, "mode: a whole number is needed"},
		{R"({"manual": {"c3": -0.08}, "colour": "red"})", 400, "unknown member 'colour'"},
		{"{\"manual\":" + std::string(100, '[') + std::string(100, ']') + "}", 400,
		 "nests deeper than 16"},
		/* The service's own reasons. */
		{R"({"manual": {"c3": 0.9, "c4": -2}})", 422,
		 "c3 = 0.9 is outside its limits -0.5 to 0.5; c4 = -2 is outside its limits -0.5 "
		 "to 0.5"},
		{R"({"manual": {"c1": 2}})", 422, "c1"},
		{R"({"manual": {"c9": 0}})", 422, "c9"},
		{R"({"mode": 5})", 422, "5"},
		{R"({"alignment": 0.5})", 422, "the camera does not support alignment"},
		/* What the service has no method for. */
		{R"({"automatic": {"c3": 0}})", 422, "no method that changes them"},
		{R"({"optical_axis": {"x": 10, "y": 10}})", 422, "no method for the optical axis"},
		{R"({"alignment": 0.5, "manual": {"c3": 0}})", 422, "a change of their own"},
	};
	const std::string before = service_parameters();
	const std::string file = root.read(lc_test::temp_root::config_file);
	for (const refusal &c : cases) {
		const http_response r = post_json("/api/parameters", c.body);
		EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
		EXPECT_TRUE(contains(r.body, c.reason)) << c.body << ": " << r.body;
		EXPECT_TRUE(contains(r.body, "nothing changed")) << r.body;
		/* The set in force comes with it, for the page's controls. */
		EXPECT_TRUE(contains(r.body, R"("parameters":{"generation")")) << r.body;
	}
	EXPECT_EQ(service_parameters(), before);
	EXPECT_EQ(root.read(lc_test::temp_root::config_file), file);
}

TEST_F(WebApi, BodiesAreBoundedBeforeTheyAreRead)
{
	/* 64 KiB and a byte: refused, though the JSON would parse. */
	const std::string big = R"({"manual": {"c3": -0.08}})" + std::string(65536, ' ');
	http_response r = post_json("/api/parameters", big);
	EXPECT_EQ(r.status, 413) << r.body;
	EXPECT_TRUE(contains(r.body, "at most 65536 bytes")) << r.body;
	/* A body announced as 100 MB that never comes: answered at once. */
	http_connection c(port);
	ASSERT_TRUE(c.send("PUT /api/photo HTTP/1.1\r\nHost: " + host() +
			   "\r\nOrigin: " + origin() + "\r\nContent-Length: 100000000\r\n\r\n"));
	r = c.receive(3000);
	EXPECT_EQ(r.status, 413) << r.body;
	EXPECT_LT(r.seconds, 1.5);
	/* Chunked bodies have no length to check. */
	http_connection chunked(port);
	ASSERT_TRUE(chunked.send("POST /api/parameters HTTP/1.1\r\nHost: " + host() +
				 "\r\nOrigin: " + origin() +
				 "\r\nContent-Type: application/json\r\nTransfer-Encoding: "
				 "chunked\r\n\r\n5\r\n{\"mod\r\n"));
	r = chunked.receive(3000);
	EXPECT_EQ(r.status, 411) << r.body;
	/* A JSON change in another type. */
	r = request("POST", "/api/parameters", R"({"mode": 1})",
		    {"Origin: " + origin(), "Content-Type: text/plain"});
	EXPECT_EQ(r.status, 415) << r.body;
	/* A body where none is taken. */
	r = request("GET", "/api/parameters", "x");
	EXPECT_EQ(r.status, 413) << r.body;
}

TEST_F(WebApi, ChangesComeOnlyFromThePagesOwnOrigin)
{
	const std::string change = R"({"mode": 2})";
	const std::string before = service_parameters();
	for (const std::vector<std::string> &headers : std::vector<std::vector<std::string>>{
		     {"Content-Type: application/json"},
		     {"Origin: http://evil.example", "Content-Type: application/json"},
		     {"Origin: null", "Content-Type: application/json"},
		     {"Origin: http://127.0.0.1:1", "Content-Type: application/json"}}) {
		const http_response r = request("POST", "/api/parameters", change, headers);
		EXPECT_EQ(r.status, 403) << r.body;
		EXPECT_TRUE(contains(r.body, "only from the page's own origin")) << r.body;
	}
	for (const char *path : {"/api/photo", "/api/calibrate", "/api/calibrate/apply"}) {
		const http_response r = request(path == std::string("/api/photo") ? "PUT" : "POST",
						path, "x", {"Origin: http://evil.example"});
		EXPECT_EQ(r.status, 403) << path << ": " << r.body;
	}
	EXPECT_EQ(service_parameters(), before);
}

TEST_F(WebApi, OtherHostsAreRefused)
{
	/* A name of the attacker's that resolves to the camera (DNS rebinding). */
	http_response r = request("GET", "/api/parameters", "", {"Host: evil.example:80"});
	EXPECT_EQ(r.status, 403) << r.body;
	EXPECT_TRUE(contains(r.body, "the host 'evil.example:80' is not this server's")) << r.body;
	r = request("GET", "/", "", {"Host: evil.example"});
	EXPECT_EQ(r.status, 403) << r.body;
	/* A name given with --allow-host, and a change from its page. */
	r = request("GET", "/api/parameters", "", {"Host: camera.local"});
	EXPECT_EQ(r.status, 200) << r.body;
	r = request("POST", "/api/parameters", R"({"mode": 1})",
		    {"Host: camera.local", "Origin: http://camera.local",
		     "Content-Type: application/json"});
	EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(WebApi, PhotosThatAreNotImagesAreRefused)
{
	const std::vector<std::string> headers = {"Origin: " + origin(), "Content-Type: image/png"};
	http_response r = request("PUT", "/api/photo", "GIF89a not a photo", headers);
	EXPECT_EQ(r.status, 422) << r.body;
	EXPECT_TRUE(contains(r.body, "not a JPEG or PNG image")) << r.body;
	/* A PNG whose data ends after its header. */
	const std::string png = a_png();
	r = request("PUT", "/api/photo", png.substr(0, 100), headers);
	EXPECT_EQ(r.status, 422) << r.body;
	EXPECT_TRUE(contains(r.body, "the photo cannot be read")) << r.body;
	/* Larger than the bound, refused from its length. */
	http_connection c(port);
	ASSERT_TRUE(c.send("PUT /api/photo HTTP/1.1\r\nHost: " + host() +
			   "\r\nOrigin: " + origin() + "\r\nContent-Length: 33554433\r\n\r\n"));
	r = c.receive(3000);
	EXPECT_EQ(r.status, 413) << r.body;
	/* No photo yet: the photo's picture is not there. */
	EXPECT_EQ(get("/api/preview.png?width=64&height=36&source=photo").status, 404);
	/* A real one is taken, and corrected. */
	r = request("PUT", "/api/photo", png, headers);
	ASSERT_EQ(r.status, 200) << r.body;
	EXPECT_TRUE(contains(r.body, R"("source":"photo")")) << r.body;
	r = get("/api/preview.png?width=64&height=36&source=photo");
	EXPECT_EQ(r.status, 200) << r.body;
	EXPECT_EQ(r.body.compare(0, 4, "\x89PNG"), 0);
}

/* A multipart body of the calibration's form. */
std::string calibration_form(const std::string &board, size_t photos, const std::string &photo)
{
	std::string body;
	body += "--b0undary\r\nContent-Disposition: form-data; name=\"board\"\r\n\r\n" + board +
		"\r\n";
	for (size_t i = 0; i < photos; i++)
		body += "--b0undary\r\nContent-Disposition: form-data; name=\"photo\"; "
			"filename=\"p" +
			std::to_string(i) + ".png\"\r\nContent-Type: image/png\r\n\r\n" + photo +
			"\r\n";
	return body + "--b0undary--\r\n";
}

/* A few hundred bytes that declare a photo of more pixels than are taken:
 * refused from the header, before anything is decoded, by the photo's
 * reader and by the calibration's. */
TEST_F(WebApi, PhotosThatDeclareTooMuchAreRefusedFromTheirHeaders)
{
	const std::string before = service_parameters();
	struct declared {
		std::string png;
		const char *reason;
	};
	const declared cases[] = {
		{lc_test::png_declaring(16000, 16000),
		 "image size 16000x16000 is 256000000 pixels, more than the 33554432"},
		{lc_test::png_declaring(40000, 64), "image size 40000x64 is not 1 to 16384 a side"},
	};
	for (const declared &c : cases) {
		SCOPED_TRACE(c.reason);
		const http_response r = request("PUT", "/api/photo", c.png,
						{"Origin: " + origin(), "Content-Type: image/png"});
		EXPECT_EQ(r.status, 422) << r.body;
		EXPECT_TRUE(contains(r.body, c.reason)) << r.body;
	}
	EXPECT_EQ(get("/api/preview.png?width=64&height=36&source=photo").status, 404);

	http_response r = request(
		"POST", "/api/calibrate", calibration_form("9x6", 3, cases[0].png),
		{"Origin: " + origin(), "Content-Type: multipart/form-data; boundary=b0undary"});
	ASSERT_LT(r.status, 300) << r.body;
	const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
	do {
		r = get("/api/calibrate");
		if (!contains(r.body, R"("state":"running")"))
			break;
		g_usleep(50000);
	} while (g_get_monotonic_time() < deadline);
	EXPECT_TRUE(contains(r.body, R"("state":"failed")")) << r.body;
	/* A tool built without OpenCV (armhf's) has no calibrate at all:
	 * the page is told so, not the tool's usage. */
	EXPECT_TRUE(contains(r.body, LC_TOOL_HAS_CALIBRATE
					     ? cases[0].reason
					     : "has no calibrate: it was built without OpenCV, so "
					       "this server cannot calibrate"))
		<< r.body;
	EXPECT_EQ(service_parameters(), before);
}

TEST_F(WebApi, CalibrationUploadsAreBounded)
{
	const std::vector<std::string> headers = {
		"Origin: " + origin(), "Content-Type: multipart/form-data; boundary=b0undary"};
	const std::string png = a_png().substr(0, 64);
	http_response r =
		request("POST", "/api/calibrate", calibration_form("9x6", 41, png), headers);
	EXPECT_EQ(r.status, 422) << r.body;
	EXPECT_TRUE(contains(r.body, "too many photos: at most 40")) << r.body;
	r = request("POST", "/api/calibrate", calibration_form("9x6", 3, "not an image"), headers);
	EXPECT_EQ(r.status, 422) << r.body;
	EXPECT_TRUE(contains(r.body, "is not a JPEG or PNG image")) << r.body;
	r = request("POST", "/api/calibrate", calibration_form("nine by six", 3, png), headers);
	EXPECT_EQ(r.status, 422) << r.body;
	EXPECT_TRUE(contains(r.body, "board: COLSxROWS")) << r.body;
	r = request("POST", "/api/calibrate", calibration_form("9x6", 2, png), headers);
	EXPECT_EQ(r.status, 422) << r.body;
	r = request("POST", "/api/calibrate", "no parts", headers);
	EXPECT_EQ(r.status, 400) << r.body;
	/* Nothing to apply. */
	r = post_json("/api/calibrate/apply", "");
	EXPECT_EQ(r.status, 409) << r.body;
	EXPECT_TRUE(contains(get("/api/calibrate").body, R"({"state":"none"})"));
}

TEST_F(WebApi, SlowClientsAreDropped)
{
	stop_server();
	ASSERT_TRUE(start_server({"--idle-timeout", "2", "--request-timeout", "4"}));
	/* Headers begun, never finished: dropped after the idle bound (2 s). */
	http_connection headers(port);
	ASSERT_TRUE(headers.send("GET /api/parameters HTTP/1.1\r\nHost: "));
	http_response r = headers.receive(10000);
	EXPECT_TRUE(r.closed);
	EXPECT_EQ(r.status, 0);
	EXPECT_GT(r.seconds, 1.0);
	EXPECT_LT(r.seconds, 6.0);
	/* A body that trickles in: dropped after the request bound (4 s). */
	http_connection body(port);
	ASSERT_TRUE(body.send("POST /api/parameters HTTP/1.1\r\nHost: " + host() +
			      "\r\nOrigin: " + origin() +
			      "\r\nContent-Type: application/json\r\nContent-Length: "
			      "20\r\n\r\n{"));
	const gint64 start = g_get_monotonic_time();
	bool closed = false;
	while (!closed && g_get_monotonic_time() - start < 10 * G_USEC_PER_SEC) {
		closed = !body.send(" ");
		r = body.receive(500);
		closed = closed || r.closed;
	}
	const double seconds = static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
	EXPECT_TRUE(closed);
	EXPECT_GT(seconds, 3.0);
	EXPECT_LT(seconds, 8.0);
	/* Meanwhile the server answers others. */
	EXPECT_EQ(get("/api/parameters").status, 200);
}

/* The files the server has open: its sockets among them. */
size_t open_files(GSubprocess *process)
{
	const std::string dir =
		std::string("/proc/") + g_subprocess_get_identifier(process) + "/fd";
	g_autoptr(GDir) d = g_dir_open(dir.c_str(), 0, nullptr);
	size_t n = 0;
	while (d && g_dir_read_name(d))
		n++;
	return n;
}

/* Browsers keep a connection open after its answer and close it later,
 * idle; each such connection is closed by the server too, not left open
 * (a camera allows a process a thousand or so open files). */
TEST_F(WebApi, ConnectionsTheClientsCloseAreClosed)
{
	ASSERT_EQ(get("/api/parameters").status, 200);
	const size_t before = open_files(server);
	for (int i = 0; i < 100; i++) {
		http_connection c(port);
		ASSERT_TRUE(c.send("GET /api/parameters HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
		const http_response r = c.receive(5000);
		ASSERT_EQ(r.status, 200) << "request " << i;
	}
	size_t after = open_files(server);
	for (int wait = 0; wait < 100 && after > before + 4; wait++) {
		g_usleep(20000);
		after = open_files(server);
	}
	EXPECT_LE(after, before + 4) << "open files before " << before << ", after " << after;
}

TEST_F(WebApi, EventStreamsAreBounded)
{
	std::vector<std::unique_ptr<http_connection>> streams;
	for (int i = 0; i < 128; i++) {
		auto c = std::make_unique<http_connection>(port);
		ASSERT_TRUE(c->send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
		const http_response r = c->receive(10000, true);
		ASSERT_EQ(r.status, 200) << "stream " << i;
		ASSERT_EQ(r.headers.at("content-type"), "text/event-stream");
		streams.push_back(std::move(c));
	}
	http_response r = get("/api/events");
	EXPECT_EQ(r.status, 503) << r.body;
	EXPECT_TRUE(contains(r.body, "too many event streams are open: at most 128")) << r.body;
	/* One closed makes room for one more, at once. */
	streams.pop_back();
	for (int tries = 0; tries < 20 && r.status != 200; tries++) {
		g_usleep(50000);
		http_connection c(port);
		c.send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
		r = c.receive(10000, true);
	}
	EXPECT_EQ(r.status, 200);
}

TEST_F(WebApi, EventsFollowEveryChange)
{
	http_connection events(port);
	ASSERT_TRUE(events.send("GET /api/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
	ASSERT_EQ(events.receive(10000, true).status, 200);
	/* A change by another process: the tool, through the service. */
	const lc_test::tool_result t = lc_test::run_tool(
		{"set", "--service", "--address", bus.address(), "coefficients", "c2=0.25"});
	ASSERT_EQ(t.status, 0) << t.err;
	std::string seen;
	const gint64 start = g_get_monotonic_time();
	while (!contains(seen, R"("c2":0.25)") &&
	       g_get_monotonic_time() - start < 5 * G_USEC_PER_SEC)
		seen += events.read_some(500);
	EXPECT_TRUE(contains(seen, "event: parameters\ndata: {")) << seen;
	EXPECT_TRUE(contains(seen, R"("c2":0.25)")) << seen;
	/* The service goes away, and comes back. */
	ASSERT_EQ(daemon.stop(SIGTERM), 0);
	seen.clear();
	while (!contains(seen, R"(data: {"reachable":false})") &&
	       g_get_monotonic_time() - start < 15 * G_USEC_PER_SEC)
		seen += events.read_some(500);
	EXPECT_TRUE(contains(seen, "event: service\ndata: {\"reachable\":false}")) << seen;
	EXPECT_TRUE(contains(get("/api/parameters").body, R"("service":{"reachable":false})"));
	/* A change while it is away: refused as such. */
	const http_response away = post_json("/api/parameters", R"({"mode": 1})");
	EXPECT_EQ(away.status, 503) << away.body;
	daemon.start({"--address", bus.address(), "--root", root.path()});
	seen.clear();
	while (!contains(seen, R"(data: {"reachable":true})") &&
	       g_get_monotonic_time() - start < 30 * G_USEC_PER_SEC)
		seen += events.read_some(500);
	EXPECT_TRUE(contains(seen, "event: service\ndata: {\"reachable\":true}")) << seen;
}

TEST_F(WebApi, PicturesAreBoundedPerClientAndOverAll)
{
	/* Large grid pictures take a while each. */
	const std::string big = "/api/preview.png?width=3840&height=2160&view=grid";
	const std::string request_text =
		"GET " + big + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
	/* One client: one drawn at a time, one waits, and a newer request
	 * replaces the waiting one. */
	{
		std::vector<std::unique_ptr<http_connection>> c;
		for (int i = 0; i < 3; i++) {
			c.push_back(std::make_unique<http_connection>(port, "127.0.0.2"));
			ASSERT_TRUE(c.back()->ok());
			ASSERT_TRUE(c.back()->send(request_text));
			g_usleep(20000);
		}
		const http_response first = c[0]->receive(60000);
		const http_response second = c[1]->receive(60000);
		const http_response third = c[2]->receive(60000);
		EXPECT_EQ(first.status, 200) << first.body;
		EXPECT_EQ(second.status, 409) << second.body;
		EXPECT_TRUE(contains(second.body, "a newer picture was asked for")) << second.body;
		EXPECT_EQ(third.status, 200) << third.body;
	}
	/* Many clients at once: 2 drawn and 16 waiting at most; the others are
	 * refused at once, the rest drawn. */
	std::vector<std::unique_ptr<http_connection>> c;
	for (int i = 0; i < 24; i++) {
		const std::string source = "127.0.1." + std::to_string(i + 1);
		c.push_back(std::make_unique<http_connection>(port, source.c_str()));
		ASSERT_TRUE(c.back()->ok());
		ASSERT_TRUE(c.back()->send(request_text));
	}
	int drawn = 0;
	int refused = 0;
	for (auto &conn : c) {
		const http_response r = conn->receive(120000);
		drawn += r.status == 200;
		if (r.status == 503) {
			refused++;
			EXPECT_TRUE(contains(r.body, "too many pictures are being drawn"))
				<< r.body;
		}
	}
	EXPECT_EQ(drawn + refused, 24);
	EXPECT_GE(refused, 1);
	EXPECT_LE(drawn, 18 + 2); /* some may finish while others arrive */
}

TEST_F(WebApi, PreviewRequestsAreChecked)
{
	for (const char *q :
	     {"width=0&height=10", "width=10", "width=5000&height=10",
	      "width=100&height=100&view=fisheye", "width=100&height=100&source=x"}) {
		const http_response r = get(std::string("/api/preview.png?") + q);
		EXPECT_EQ(r.status, 400) << q << ": " << r.body;
	}
	EXPECT_EQ(get("/api/table?format=xml").status, 400);
	EXPECT_EQ(get("/nothing-here").status, 404);
	EXPECT_EQ(request("DELETE", "/api/parameters").status, 405);
}

TEST_F(WebApi, TheTableIsTheTools)
{
	const http_response csv = get("/api/table?format=csv");
	ASSERT_EQ(csv.status, 200);
	const lc_test::tool_result t =
		lc_test::run_tool({"--root", root.path(), "table", "--format", "csv"});
	ASSERT_EQ(t.status, 0) << t.err;
	EXPECT_EQ(csv.body, t.out);
	const http_response bin = get("/api/table?format=bin");
	ASSERT_EQ(bin.status, 200);
	/* 61 x 35 grid points of 8 bytes for 1920 x 1080. */
	EXPECT_EQ(bin.body.size(), 61u * 35u * 8u);
}

class WebDemo : public testing::Test {};

/* One demo run, stopped by `signal`. */
void run_demo_until(int signal)
{
	lc_test::temp_root camera;
	camera.write(lc_test::temp_root::config_file, example_config());
	const std::string before = camera.read(lc_test::temp_root::config_file);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GSubprocess) demo = g_subprocess_new(
		G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, LC_WEB_SERVER_PATH, "--demo",
		camera.path().c_str(), "--listen", "127.0.0.1:0", nullptr);
	ASSERT_TRUE(demo) << error->message;
	g_autoptr(GDataInputStream) out =
		g_data_input_stream_new(g_subprocess_get_stdout_pipe(demo));
	g_autofree char *url = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
	g_autofree char *bus = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
	ASSERT_TRUE(url && bus);
	EXPECT_TRUE(g_str_has_prefix(url, "http://127.0.0.1:")) << url;
	EXPECT_TRUE(g_str_has_prefix(bus, "unix:path=")) << bus;
	const uint16_t port = static_cast<uint16_t>(atoi(strrchr(url, ':') + 1));
	http_connection c(port);
	ASSERT_TRUE(c.send("GET /api/parameters HTTP/1.1\r\nHost: 127.0.0.1:" +
			   std::to_string(port) + "\r\nConnection: close\r\n\r\n"));
	const http_response r = c.receive();
	EXPECT_EQ(r.status, 200);
	EXPECT_TRUE(contains(r.body, R"("service":{"reachable":true})")) << r.body;
	/* The bus's socket, in the demo's own directory. */
	std::string socket = bus + strlen("unix:path=");
	socket = socket.substr(0, socket.find(','));
	EXPECT_TRUE(g_file_test(socket.c_str(), G_FILE_TEST_EXISTS));

	g_subprocess_send_signal(demo, signal);
	ASSERT_TRUE(g_subprocess_wait(demo, nullptr, nullptr));
	EXPECT_TRUE(g_subprocess_get_if_exited(demo));
	EXPECT_EQ(g_subprocess_get_exit_status(demo), 0);
	/* All three gone, and nothing left behind; the camera's files whole. */
	g_autofree char *dir = g_path_get_dirname(socket.c_str());
	EXPECT_FALSE(g_file_test(dir, G_FILE_TEST_EXISTS)) << dir;
	g_autoptr(GDBusConnection) gone = g_dbus_connection_new_for_address_sync(
		bus, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
	EXPECT_EQ(gone, nullptr);
	http_connection after(port);
	EXPECT_FALSE(after.ok());
	EXPECT_EQ(camera.read(lc_test::temp_root::config_file), before);
}

/* Ctrl-C in a terminal, and the stop of a service manager. */
TEST_F(WebDemo, StartsTheBusTheServiceAndThePageAndStopsThemAll)
{
#ifdef LC_TEST_UNDER_EMULATOR
	GTEST_SKIP() << "the demo starts lens-correctiond of the target, which the host cannot run";
#endif
	for (const int signal : {SIGTERM, SIGINT}) {
		SCOPED_TRACE(strsignal(signal));
		run_demo_until(signal);
	}
}

} /* namespace */

namespace {

/* The user nobody, as setpriv makes it: the program itself, with nothing
 * between it and a signal sent to it. */
#define LC_AS_NOBODY "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"

/* Whether ARGS succeed as nobody. */
bool as_nobody(const std::vector<std::string> &args)
{
	std::vector<const char *> argv = {LC_AS_NOBODY};
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);
	gint status = -1;
	return g_spawn_sync(nullptr, const_cast<char **>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
			    nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
	       g_spawn_check_wait_status(status, nullptr);
}

TEST_F(WebDemo, WorksForAUserWhoIsNotRoot)
{
#ifdef LC_TEST_UNDER_EMULATOR
	GTEST_SKIP() << "the demo starts lens-correctiond of the target, which the host cannot run";
#endif
	if (geteuid() != 0)
		GTEST_SKIP() << "not root: the test above is already a user who is not root";
	/* The server and the service it starts, copied where nobody reaches
	 * them: the build tree may be out of reach (a clone in root's home). */
	g_autofree char *staged = g_dir_make_tmp("lc-web-demo-XXXXXX", nullptr);
	ASSERT_TRUE(staged);
	const std::string web = std::string(staged) + "/lens-correction-web";
	const std::string copy = "cp '" LC_WEB_SERVER_PATH "' '" + web +
				 "' && cp '" LC_DAEMON_PATH "' '" + staged +
				 "/lens-correctiond' && chmod 0755 '" + staged + "'";
	ASSERT_EQ(system(copy.c_str()), 0);
	struct removed {
		const char *dir;
		~removed() { lc_test::remove_tree(dir); }
	} staged_removed{staged};
	if (!as_nobody({"test", "-x", web}))
		GTEST_SKIP() << "nobody cannot run programs from " << staged;
	lc_test::temp_root camera;
	camera.write(lc_test::temp_root::config_file, example_config());
	ASSERT_TRUE(as_nobody({"true"}));
	const std::string chown = "chown -R 65534 '" + camera.path() + "'";
	ASSERT_EQ(system(chown.c_str()), 0);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GSubprocess) demo = g_subprocess_new(
		G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, LC_AS_NOBODY, web.c_str(), "--demo",
		camera.path().c_str(), "--listen", "127.0.0.1:0", nullptr);
	ASSERT_TRUE(demo) << error->message;
	g_autoptr(GDataInputStream) out =
		g_data_input_stream_new(g_subprocess_get_stdout_pipe(demo));
	g_autofree char *url = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
	g_autofree char *bus = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
	ASSERT_TRUE(url && bus);
	const uint16_t port = static_cast<uint16_t>(atoi(strrchr(url, ':') + 1));
	const std::string host = "127.0.0.1:" + std::to_string(port);
	/* The demo's service takes a change from the demo's own user. */
	http_connection c(port);
	const std::string body = R"({"manual": {"c3": -0.1}})";
	ASSERT_TRUE(c.send("POST /api/parameters HTTP/1.1\r\nHost: " + host +
			   "\r\nOrigin: http://" + host +
			   "\r\nContent-Type: application/json\r\nContent-Length: " +
			   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
	const http_response r = c.receive();
	EXPECT_EQ(r.status, 200) << r.body;
	g_subprocess_send_signal(demo, SIGTERM);
	ASSERT_TRUE(g_subprocess_wait(demo, nullptr, nullptr));
	EXPECT_TRUE(g_subprocess_get_if_exited(demo));
	EXPECT_EQ(g_subprocess_get_exit_status(demo), 0);
	EXPECT_TRUE(
		contains(camera.read(lc_test::temp_root::config_file), "c3=-0.100006103515625"));
}

} /* namespace */
