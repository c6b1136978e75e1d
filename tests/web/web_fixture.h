/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * lens-correction-web as the tests run it: the real server as a process,
 * on the real lens-correctiond, on a private bus, on a temporary copy of
 * the example camera; requests through a plain HTTP client of sockets, so
 * that a test says exactly what is sent (a wrong Host, a body that never
 * comes, a source address of its own).
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "temp_root.h"
#include "test_bus.h"

namespace lc_web_test {

struct http_response {
	int status = 0;				    /* 0: no answer (closed, or timed out) */
	std::map<std::string, std::string> headers; /* names in lower case */
	std::string body;
	bool closed = false; /* the server closed the connection */
	double seconds = 0;  /* from the first byte sent to the end */
};

/* A connection to the server, optionally from a loopback address of its own. */
class http_connection {
public:
	http_connection(uint16_t port, const char *source_address = nullptr);
	~http_connection();
	http_connection(const http_connection &) = delete;
	http_connection &operator=(const http_connection &) = delete;
	bool ok() const { return fd_ >= 0; }
	bool send(const std::string &bytes);
	/* One response, or what came before the connection closed or
	 * timeout_ms passed; headers_only stops after the headers. */
	http_response receive(int timeout_ms = 10000, bool headers_only = false);
	/* What arrives within timeout_ms, as it comes (a stream's body, its
	 * chunks' framing and all); "" also when the connection has closed. */
	std::string read_some(int timeout_ms);

private:
	int fd_ = -1;
	std::string buffer_;
};

/* The example camera's configuration, from data/example. */
std::string example_config();

class web_test : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	/* Starts the server with these options beside --listen, --address
	 * and --root; false when it did not print its URL. */
	bool start_server(const std::vector<std::string> &extra = {});
	void stop_server();

	/* A whole request, "Connection: close" added, the Host the server's. */
	http_response request(const std::string &method, const std::string &path,
			      const std::string &body = "", std::vector<std::string> headers = {},
			      int timeout_ms = 20000);
	http_response get(const std::string &path) { return request("GET", path); }
	/* A change from the page's own origin. */
	http_response post_json(const std::string &path, const std::string &body);

	/* The service's parameter set, through the bus: "(uuadii)" as text. */
	std::string service_parameters();
	std::string host() const { return "127.0.0.1:" + std::to_string(port); }
	std::string origin() const { return "http://" + host(); }

	lc_test::test_bus bus;
	lc_test::temp_root root;
	lc_service_test::daemon_process daemon;
	GSubprocess *server = nullptr;
	uint16_t port = 0;
	std::string server_output;
};

} /* namespace lc_web_test */
