/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Fair service between callers. Every caller reaches the service through
 * the relay's one connection to the bus, so the fairness is here: the
 * calls that pass the relay's checks wait in a queue per caller, and a
 * thread of their own hands them to GDBus in turn, one caller after the
 * other, with only a few in GDBus at a time; a call leaves GDBus when GDBus
 * sends its answer. A caller may have only so many calls waiting or being
 * answered, and fewer changes (each a save); all callers' waiting calls
 * together only so many bytes. Past a bound the call is refused, not
 * queued. The bounds are stated in lens-correctiond(8).
 */

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

namespace lcd {

/* Calls of one caller waiting or being answered. */
inline constexpr unsigned calls_per_caller = 16;
/* Of them, calls that change the correction (a save each). */
inline constexpr unsigned changes_per_caller = 2;
/* Calls handed to GDBus and not yet answered, all callers together. */
inline constexpr unsigned calls_in_gdbus = 4;
/* Bytes of all waiting calls together. */
inline constexpr size_t waiting_bytes_bound = 4 * 1024 * 1024;
/* A call that GDBus has not answered in this long no longer holds its
 * place (GDBus answers every call it is handed; this is a safety net). */
inline constexpr int answer_wait_bound_s = 30;

struct call_queue;

/* Starts the thread that writes the waiting calls to `service_fd`, which
 * GDBus reads, each whole under `write_lock`. */
call_queue *start_call_queue(int service_fd, std::mutex *write_lock);
/* Stops the thread and frees the queue with its waiting calls. */
void stop_call_queue(call_queue *q);

/* Takes a place for a call of `sender` with `serial` of `bytes` bytes in
 * all: "" when taken, otherwise why not, for a LimitsExceeded or
 * InvalidArgs refusal (`limits` tells which). */
std::string reserve_call(call_queue &q, const std::string &sender, uint32_t serial, bool changes,
			 size_t bytes, bool &limits);

/* Queues the call of a place reserved; `message` is the whole message. */
void add_call(call_queue &q, const std::string &sender, uint32_t serial, bool reply_expected,
	      bool changes, std::vector<unsigned char> message);

/* GDBus sends an answer to `destination`'s call `reply_serial`: its place
 * is free. */
void call_answered(call_queue &q, const char *destination, uint32_t reply_serial);

} /* namespace lcd */
