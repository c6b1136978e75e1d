/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Callers that flood lens-correctiond with calls that are small on the
 * wire and costly to parse, as any local user could: each a process of its
 * own that keeps a number of calls in flight, answered or not, until it is
 * stopped. The process is forked, not started again, and speaks the
 * protocol on its socket without GLib: so it can become another user
 * (nobody) without anything staged where that user can reach it.
 */

#include <sys/types.h>

#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

namespace lc_service_test {

/* The floods: an argument of a type no method takes, with a body just
 * within the 64 KiB that the relay once let through for these methods. */
enum class flood_kind {
	empty_signatures, /* Introspect with "ag": 32,766 empty signatures */
	empty_arrays,	  /* Ping with "aay": 16,382 empty byte arrays */
	dictionary,	  /* GetParameters with "a{sv}" */
	nested_variants,  /* GetLensCorrection with "av" of variants 20 deep */
	long_paths,	  /* GetParameters, no body, on an object path of 60 KB */
};

inline constexpr flood_kind all_floods[] = {flood_kind::empty_signatures, flood_kind::empty_arrays,
					    flood_kind::dictionary, flood_kind::nested_variants};

/* A valid object path of `bytes` bytes: "/a/a/...". */
std::string long_object_path(size_t bytes);

/* "Introspect with ag", for messages. */
std::string flood_name(flood_kind kind);

/* The method and signature that a flood's calls carry. */
struct flood_call {
	std::string interface;
	std::string member;
	std::string signature;
};
flood_call flood_call_of(flood_kind kind);

class flooder {
public:
	/* Forks the flooding process on the bus at `socket_path`, as `uid`
	 * when this process is root (as itself otherwise), with `in_flight`
	 * calls in flight. */
	flooder(flood_kind kind, const std::string &socket_path, uid_t uid, int in_flight);
	~flooder();
	flooder(const flooder &) = delete;
	flooder &operator=(const flooder &) = delete;

	pid_t pid() const { return pid_; }
	/* Its unique name on the bus once the bus has given it one, else "". */
	std::string unique_name() const;
	/* The calls of it that have been answered so far. */
	long answered() const;
	/* Whether it still runs: it ends when the bus closes its connection. */
	bool running();
	/* Stops it (SIGKILL) and waits for it. */
	void stop();

	/* What the process and this object share. */
	struct shared_state;

private:
	pid_t pid_ = -1;
	shared_state *shared_ = nullptr;
};

/* Sends `count` copies of `call` at once on a connection of its own (as
 * this process's user), and counts their answers by error name ("" for a
 * reply; "unanswered" for those without an answer after `timeout_ms`). */
std::map<std::string, int> answers_to_burst(const std::string &socket_path, GDBusMessage *call,
					    int count, int timeout_ms);

} /* namespace lc_service_test */
