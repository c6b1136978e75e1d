/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "call_queue.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "socket_io.h"

namespace lcd {

namespace {

// Feeds the calls of many callers to one socket in rotation, from a single writer thread. A call's
// path is reserve_call, which takes its place and counts its bytes, then add_call, which queues
// the message, then write_calls, which sends it. A sent call moves to `handed` until call_answered
// or the age limit frees its place; one that expects no reply frees it at once. The queue's own
// lock guards these structures, while `write_lock` covers only the bytes going out.
// stop_call_queue deletes the queue, so no other call may follow it.
struct waiting_call {
	uint32_t serial;
	bool reply_expected;
	bool changes;
	std::vector<unsigned char> message;
};

struct caller_calls {
	std::deque<waiting_call> waiting;
	unsigned places = 0;	       /* waiting or in GDBus, reserved included */
	unsigned change_places = 0;    /* of them, changes */
	std::vector<uint32_t> serials; /* of the calls in those places */
};

struct in_gdbus {
	// Monotonic time in microseconds, so a change of the wall clock neither ages a call nor keeps
	// it.
	gint64 since;
	bool changes;
};

using call_key = std::pair<std::string, uint32_t>;

} /* namespace */

struct call_queue {
	int service_fd;
	std::mutex *write_lock;
	std::thread writer;

	std::mutex lock; /* guards everything below */
	std::condition_variable wake;
	bool stopping = false;
	std::map<std::string, caller_calls> callers;
	// A caller stands here once while its `waiting` is not empty, and not otherwise; write_calls
	// relies on that when it takes the front call unchecked.
	std::deque<std::string> turns; /* callers with waiting calls, in turn */
	// Keyed by caller and serial together, because two callers may use the same serial.
	std::map<call_key, in_gdbus> handed;
	size_t waiting_bytes = 0;
};

namespace {

/* With the lock held: the place of one call of `sender` is free. */
void free_place(call_queue &q, const std::string &sender, uint32_t serial, bool changes)
{
	auto found = q.callers.find(sender);
	if (found == q.callers.end())
		return;
	caller_calls &c = found->second;
	// Needs an earlier reserve_call for the same call: the counters are unsigned and would wrap
	// below zero.
	c.places--;
	if (changes)
		c.change_places--;
	for (auto s = c.serials.begin(); s != c.serials.end(); ++s) {
		if (*s == serial) {
			c.serials.erase(s);
			break;
		}
	}
	// An idle caller's entry goes, so the map does not grow with every connection that ever
	// called.
	if (c.places == 0 && c.waiting.empty())
		q.callers.erase(found);
}

void write_calls(call_queue *q)
{
	std::unique_lock<std::mutex> hold(q->lock);
	while (!q->stopping) {
		const gint64 now = g_get_monotonic_time();
		for (auto it = q->handed.begin(); it != q->handed.end();) {
			if (now - it->second.since < gint64{answer_wait_bound_s} * G_USEC_PER_SEC) {
				++it;
				continue;
			}
			// The key is passed by reference out of `handed`, so the place is freed before the
			// entry is erased.
			free_place(*q, it->first.first, it->first.second, it->second.changes);
			it = q->handed.erase(it);
		}
		if (q->turns.empty() || q->handed.size() >= calls_in_gdbus) {
			// The timeout matters as much as the wake-up: with four calls unanswered and no new
			// event, only a fresh pass of the loop notices that one has reached 30 seconds.
			q->wake.wait_for(hold, std::chrono::seconds(1));
			continue;
		}
		/* The next caller's oldest call; the caller goes to the end of
		 * the line while it has more. */
		const std::string sender = std::move(q->turns.front());
		q->turns.pop_front();
		caller_calls &c = q->callers[sender];
		waiting_call call = std::move(c.waiting.front());
		c.waiting.pop_front();
		// Undoes what reserve_call added, so the message must be exactly as long as the `bytes`
		// given there, or the total drifts.
		q->waiting_bytes -= call.message.size();
		if (!c.waiting.empty())
			q->turns.push_back(sender);
		// Recorded before the send: the answer may come as soon as the bytes are out, and
		// call_answered ignores a call it does not find here.
		if (call.reply_expected)
			q->handed[{sender, call.serial}] = {now, call.changes};
		else
			free_place(*q, sender, call.serial, call.changes);

		// The send can block on a full socket. Without the lock held, other threads can still
		// reserve, add and report answers meanwhile.
		hold.unlock();
		bool written;
		{
			std::lock_guard<std::mutex> writing(*q->write_lock);
			written = send_all(q->service_fd, call.message.data(), call.message.size());
		}
		hold.lock();
		/* GDBus has gone: the relay ends with it. */
		if (!written)
			break;
	}
}

} /* namespace */

call_queue *start_call_queue(int service_fd, std::mutex *write_lock)
{
	auto *q = new call_queue;
	q->service_fd = service_fd;
	q->write_lock = write_lock;
	q->writer = std::thread(write_calls, q);
	return q;
}

void stop_call_queue(call_queue *q)
{
	if (!q)
		return;
	{
		std::lock_guard<std::mutex> hold(q->lock);
		q->stopping = true;
	}
	q->wake.notify_all();
	// A send in progress has to return before the join does. Calls still waiting are then dropped
	// unsent with the queue.
	q->writer.join();
	delete q;
}

std::string reserve_call(call_queue &q, const std::string &sender, uint32_t serial, bool changes,
			 size_t bytes, bool &limits)
{
	std::lock_guard<std::mutex> hold(q.lock);
	// Creates an entry for a new caller, which the refusal path below removes again if it holds
	// nothing.
	caller_calls &c = q.callers[sender];
	std::string why;
	limits = true;
	// A repeated serial would make two calls share one key in `handed`, and one answer could not
	// be told from the other.
	for (uint32_t s : c.serials) {
		if (s == serial) {
			limits = false;
			why = "a call of this caller with the serial " + std::to_string(serial) +
			      " waits for its answer already";
		}
	}
	// The first bound reached gives the reason. With 2 changes pending, a third change is refused,
	// but a call that changes nothing still gets a place, as 2 is below 16.
	if (why.empty() && c.places >= calls_per_caller)
		why = std::to_string(c.places) +
		      " calls of this caller wait for their answers: at most " +
		      std::to_string(calls_per_caller);
	else if (why.empty() && changes && c.change_places >= changes_per_caller)
		why = std::to_string(c.change_places) +
		      " changes of this caller wait for their answers: at most " +
		      std::to_string(changes_per_caller);
	else if (why.empty() && q.waiting_bytes + bytes > waiting_bytes_bound)
		why = "the calls of all callers that wait take " + std::to_string(q.waiting_bytes) +
		      " bytes: at most " + std::to_string(waiting_bytes_bound);
	if (!why.empty()) {
		if (c.places == 0 && c.waiting.empty())
			q.callers.erase(sender);
		return why;
	}
	c.places++;
	if (changes)
		c.change_places++;
	c.serials.push_back(serial);
	q.waiting_bytes += bytes;
	return "";
}

void add_call(call_queue &q, const std::string &sender, uint32_t serial, bool reply_expected,
	      bool changes, std::vector<unsigned char> message)
{
	{
		std::lock_guard<std::mutex> hold(q.lock);
		caller_calls &c = q.callers[sender];
		// Only a caller with nothing waiting joins the line; a second entry would give it two
		// turns per round.
		if (c.waiting.empty())
			q.turns.push_back(sender);
		c.waiting.push_back({serial, reply_expected, changes, std::move(message)});
	}
	q.wake.notify_one();
}

void call_answered(call_queue &q, const char *destination, uint32_t reply_serial)
{
	if (!destination)
		return;
	{
		std::lock_guard<std::mutex> hold(q.lock);
		auto found = q.handed.find({destination, reply_serial});
		// An answer to a call already aged out, or never recorded, ends here, so no place is freed
		// twice.
		if (found == q.handed.end())
			return;
		free_place(q, destination, reply_serial, found->second.changes);
		q.handed.erase(found);
	}
	q.wake.notify_one();
}

} /* namespace lcd */
