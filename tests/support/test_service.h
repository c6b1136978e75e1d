/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lc_test {

/* One method call as the service received it. */
struct test_call {
	std::string sender;
	std::string path;
	std::string interface;
	std::string member;
	std::string signature; /* of the arguments, "" for none */
	std::string args;      /* g_variant_print() of the arguments, "()" for none */
};

/* What the service answers to one call. */
struct test_reply {
	enum class kind { value, error, none } what = kind::value;
	std::shared_ptr<GVariant> body; /* value: the reply tuple, null for "()" */
	std::string error_name;		/* error */
	std::string error_message;

	static test_reply value(GVariant *body);
	static test_reply empty();
	static test_reply error(const std::string &name, const std::string &message = "refused");
	/* No reply at all: the caller times out. */
	static test_reply none();
};

/*
 * A service on the test bus, in a thread of its own with its own
 * connection. It owns `name` and answers every method call addressed to it
 * (any path, any interface) with what `handler` returns; arguments are not
 * checked against any interface description and replies may be of any
 * type, so that tests can send the library exactly the bytes they want.
 * Every call is recorded.
 */
class test_service {
public:
	using handler = std::function<test_reply(const test_call &call, GVariant *args)>;

	test_service(const std::string &bus_address, const std::string &name, handler h);
	~test_service();
	test_service(const test_service &) = delete;
	test_service &operator=(const test_service &) = delete;

	std::vector<test_call> calls() const;
	void clear_calls();
	/* Emits a signal from this connection (params sunk; may be null). */
	void emit(const char *path, const char *interface, const char *signal, GVariant *params);
	/* Drops the connection, as a service that dies would. */
	void close();
	GDBusConnection *connection() const { return connection_; }
	const std::string &unique_name() const { return unique_name_; }
	void set_handler(handler h);

private:
	static GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming,
				    gpointer self);

	GDBusConnection *connection_ = nullptr;
	std::string unique_name_;
	std::string name_;
	mutable std::mutex mutex_;
	handler handler_;
	std::vector<test_call> calls_;
	std::vector<GDBusMessage *> unanswered_;
};

} /* namespace lc_test */
