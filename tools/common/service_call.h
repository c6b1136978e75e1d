/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * One call of a method of lens-correctiond (com.tovo.LensCorrection) that
 * gives back what was answered: the reply, or the D-Bus error name and the
 * message of the refusal. The library's client family answers -1 and drops
 * the reason, as the camera's callers expect; a program that shows why a
 * change was refused (the tool's set --service, the tuning page) makes the
 * change through here instead. A call is the one the client's function
 * makes: the same method, arguments and timeout, to the same name, object
 * and interface. Reads may stay with the client family.
 *
 * The service's message names every problem of the call on one line,
 * joined by "; " ("c3 = 0.9 is outside its limits -0.3 to 0.3"); its
 * AccessDenied says who the caller is. On the camera's system bus the bus
 * itself refuses a change from a caller that its policy does not let
 * through, before the service sees it: the answer says which of the two
 * refused, and service_reason() words both alike.
 *
 * Nothing here throws or prints (tools/common's rule).
 */

#include <gio/gio.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace lct {

struct variant_unref {
	void operator()(GVariant *v) const { g_variant_unref(v); }
};
using variant_ptr = std::unique_ptr<GVariant, variant_unref>;

/* As long as the client family waits for an answer. */
inline constexpr int service_call_timeout_ms = 10000;

/* A method of the service and its arguments, as the client's function of
 * the same name sends them. May be sent more than once. */
struct service_request {
	const char *method = nullptr;
	variant_ptr args; /* the arguments tuple; null for none */
};

/* SetParameters: members 2 to 5 of the parameter set, (uadii). */
service_request set_parameters_request(std::span<const double> coefficients, int32_t enabled,
				       int32_t automatic);
/* SetCoefficients: numbers count from 1 (c1), values beside them; a{ud}. */
service_request set_coefficients_request(std::span<const uint32_t> numbers,
					 std::span<const double> values);
service_request set_enabled_request(bool enabled);
service_request set_automatic_request(bool automatic);
service_request set_mode_request(int32_t mode);
service_request set_alignment_request(double alignment);
service_request reset_to_defaults_request();

enum class service_outcome {
	replied,   /* reply holds the reply's arguments */
	refused,   /* an error answer: error_name and message */
	no_answer, /* no bus, a timeout, a lost connection: message says why */
	cancelled, /* the GCancellable of an asynchronous call was cancelled */
};

struct service_answer {
	service_outcome outcome = service_outcome::no_answer;
	variant_ptr reply;	/* replied: the arguments of the reply, "()" for none */
	std::string error_name; /* refused: the D-Bus error name */
	std::string message;	/* refused: the message as sent, "" for none; no_answer: why */
	/* refused by the bus daemon (its policy; nothing owns the name),
	 * not by the service */
	bool by_bus = false;
};

/*
 * The call, waiting for the answer at most service_call_timeout_ms. bus:
 * a connection to the bus the service is on, or null for the system bus
 * (which DBUS_SYSTEM_BUS_ADDRESS may stand in for). Blocks: for a program
 * without a main loop to keep running (the tool).
 */
service_answer service_call(GDBusConnection *bus, const service_request &request);

using service_answer_handler = std::function<void(service_answer answer)>;

/*
 * The same without blocking, for a main loop that must keep serving (the
 * web server): done is called exactly once, from the thread-default main
 * context of the caller of service_call_async, with the answer; also when
 * cancellable (may be null) is cancelled, with outcome cancelled. The
 * request may go as soon as this returns; bus (null: the system bus,
 * reached without blocking too) is held until done has run.
 */
void service_call_async(GDBusConnection *bus, const service_request &request,
			GCancellable *cancellable, service_answer_handler done);

/*
 * Why the call did not succeed, in a user's words, for a message: the
 * service's own message (its error name when it sent none); for the bus's
 * refusal of a change, who this process is, as the service would say it
 * ("uid 1000 is neither root nor in the group lens-correction"); for no
 * answer, GLib's reason. "" for a reply.
 */
std::string service_reason(const service_answer &answer);

/* Whether the answer says that nothing owns the service's name (and the
 * bus cannot start it). */
bool service_not_running(const service_answer &answer);

} /* namespace lct */
