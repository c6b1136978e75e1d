/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The lens-correction service as a test scripts it: on the private test
 * bus, owning "com.tovo.LensCorrection", answering each method with the
 * reply the test set for it (an empty reply otherwise), recording the exact
 * arguments of every call, and emitting signals on request.
 */

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main_context.h"

#include "test_bus.h"
#include "test_service.h"

namespace lc_client_test {

/* Every GLib warning or critical ends the test program: the client must
 * cause none, whatever the service sends. */
class glib_warnings_fatal : public testing::Environment {
public:
	void SetUp() override
	{
		g_log_set_always_fatal(static_cast<GLogLevelFlags>(
			G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
	}
};
inline testing::Environment *const glib_warnings_fatal_environment =
	testing::AddGlobalTestEnvironment(new glib_warnings_fatal);

inline constexpr char service_name[] = "com.tovo.LensCorrection";
inline constexpr char service_path[] = "/com/tovo/LensCorrection";
inline constexpr char service_interface[] = "com.tovo.LensCorrection";
inline constexpr char updated_signal[] = "LensCorrectionUpdated";

/* A GVariant from its text form; the test fails on a typo. */
inline std::shared_ptr<GVariant> parse(const char *text)
{
	g_autoptr(GError) error = nullptr;
	GVariant *v = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
	EXPECT_NE(v, nullptr) << text << ": " << (error ? error->message : "");
	/* g_variant_parse() gives a full, non-floating reference. */
	return std::shared_ptr<GVariant>(v, [](GVariant *p) {
		if (p)
			g_variant_unref(p);
	});
}

/* A reply made from the text form of its tuple. */
inline lc_test::test_reply reply_of(const char *text)
{
	auto body = parse(text);
	return lc_test::test_reply::value(body.get()); /* takes a reference of its own */
}

struct recorded_call {
	lc_test::test_call call;
	std::shared_ptr<GVariant> args; /* exactly as received; null for none */
};

class scripted_service {
public:
	explicit scripted_service(const lc_test::test_bus &bus)
	    : service_(std::make_unique<lc_test::test_service>(
		      bus.address(), service_name,
		      [this](const lc_test::test_call &call, GVariant *args) {
			      return handle(call, args);
		      }))
	{
	}

	/* What the service answers to method from now on. */
	void answer(const std::string &method, lc_test::test_reply reply)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		replies_[method] = std::move(reply);
	}

	std::vector<recorded_call> calls() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return calls_;
	}

	/* Emits a signal of the service's path and interface (a floating params
	 * is sunk, a full reference stays the caller's). */
	void emit(const char *signal, GVariant *params)
	{
		service_->emit(service_path, service_interface, signal, params);
	}
	void emit_updated(const char *params_text)
	{
		auto params = parse(params_text);
		emit(updated_signal, params.get()); /* the message takes a reference */
	}

	const std::string &unique_name() const { return service_->unique_name(); }

	~scripted_service()
	{
		/* The service's thread is done once its connection is closed;
		 * the lock then orders its last record before what follows. */
		service_.reset();
		std::lock_guard<std::mutex> lock(mutex_);
		calls_.clear();
		replies_.clear();
	}
	scripted_service(const scripted_service &) = delete;
	scripted_service &operator=(const scripted_service &) = delete;

private:
	lc_test::test_reply handle(const lc_test::test_call &call, GVariant *args)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		recorded_call r{call, nullptr};
		if (args)
			r.args.reset(g_variant_ref(args), g_variant_unref);
		calls_.push_back(r);
		auto it = replies_.find(call.member);
		return it == replies_.end() ? lc_test::test_reply::empty() : it->second;
	}

	mutable std::mutex mutex_;
	std::map<std::string, lc_test::test_reply> replies_;
	std::vector<recorded_call> calls_;
	/* Last, so that it stops calling handle() before the rest goes. */
	std::unique_ptr<lc_test::test_service> service_;
};

using lc_test::iterate_default_for;
using lc_test::iterate_default_until;

} /* namespace lc_client_test */
