/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * get, set and monitor through the running lens-correctiond: what other
 * processes on the camera see and change. The reads and monitor use the
 * library's exported client functions; the changes are the same calls made
 * with common/service_call.h, which keeps the service's reason when it
 * refuses one.
 */
#include "commands/service_commands.h"

#include <errno.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "commands/service_bus.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/session.h"

namespace lct {

namespace {

// Carries out get, set and monitor against the service: each entry point settles the bus address
// first and only then opens one service_client, which its helpers borrow by reference. A get
// collects its values in a service_view before printing, so a failed call leaves the output empty.
// A set sends one change, then asks the service again and prints the answer, not the request.
// monitor works on GLib's default main context: print_update writes and counts the signals in a
// monitor_state, while run_monitor owns the loop and reports a write error once the callback is
// gone.
constexpr char monitor_help[] =
	"Usage: lens-correction-tool monitor [--service] [--address ADDR] [--count N] [--json]\n"
	"Prints each LensCorrectionUpdated of the running lens-correctiond, one line a\n"
	"signal, until interrupted (Ctrl-C, SIGTERM) or N signals have come:\n"
	"  mode M (enabled E, automatic A): c1 V1, c2 V2, ...\n"
	"with the manual coefficients, numbered from 1. Once it listens it says so\n"
	"on stderr.\n"
	"  --service      accepted for symmetry with get and set: monitor always\n"
	"                 listens to the service\n"
	"  --address ADDR the bus at the D-Bus address ADDR stands in for the system bus\n"
	"  --count N      end after N signals (1 or more)\n"
	"  --json         one JSON object a line\n";

// root_option is listed although the help leaves it out, so that prepare_service_use can refuse
// --root and say why.
constexpr option_spec monitor_options[] = {help_option,	   json_option,	       service_option,
					   address_option, {"count", 0, true}, root_option};

/* How long monitor waits for its subscription: the proxy's creation is one
 * round trip to the bus. */
constexpr guint subscribe_timeout_ms = 10000;

/* The parameter set of GetParameters. */
struct service_parameters {
	uint32_t mode = 0;
	std::vector<double> coefficients;
	int32_t enabled = 0;
	int32_t automatic = 0;
};

// Copies the library's answer into a value that owns its memory. The array comes back through a
// pointer and is released here with g_free; when that pointer is null, coefficients stays empty
// and count is not used.
service_parameters read_parameters(const service_client &client)
{
	service_parameters p;
	uint32_t count = 0;
	double *values = nullptr;
	if (lens_correction_client_get_parameters(client.get(), &p.mode, &count, &values,
						  &p.enabled, &p.automatic) != 0)
		service_call_failed("GetParameters");
	if (values)
		p.coefficients.assign(values, values + count);
	g_free(values);
	return p;
}

/* GetLensCorrection: the coefficients in use and the optical axis. */
struct lens_correction_now {
	std::vector<double> coefficients;
	int32_t axis_x = 0;
	int32_t axis_y = 0;
};

// Follows the same ownership as read_parameters. The mode that comes with this answer is dropped:
// service_view takes its mode from GetParameters.
lens_correction_now read_lens_correction(const service_client &client)
{
	lens_correction_now now;
	uint32_t mode = 0;
	uint32_t count = 0;
	double *values = nullptr;
	if (lens_correction_client_get_lens_correction(client.get(), &mode, &count, &values,
						       &now.axis_x, &now.axis_y) != 0)
		service_call_failed("GetLensCorrection");
	if (values)
		now.coefficients.assign(values, values + count);
	g_free(values);
	return now;
}

// The separator goes before each value but the first, so an empty vector gives an empty string.
std::string values_list(const std::vector<double> &values)
{
	std::string out;
	for (size_t i = 0; i < values.size(); i++)
		out += (i ? ", " : "") + format_double(values[i]);
	return out;
}

/* What set prints, in the form of set on the files (--json: one object). */
std::string coefficient_lines(const std::vector<double> &values, bool json)
{
	if (json) {
		json_writer j;
		j.begin_object().key("coefficients").begin_array();
		for (size_t i = 0; i < values.size(); i++) {
			// Positions count from 0 and names from 1: i = 2 is number 3 with the key c3.
			const auto number = static_cast<uint32_t>(i + 1);
			j.begin_object().key("number").value(number);
			j.key("key").value(coefficient_key(number));
			j.key("value").value(values[i]).end_object();
		}
		j.end_array().end_object();
		return j.text();
	}
	std::string out;
	for (size_t i = 0; i < values.size(); i++)
		out += coefficient_key(static_cast<uint32_t>(i + 1)) + ": " +
		       format_double(values[i]) + "\n";
	return out;
}

std::string mode_line(uint32_t mode, bool json)
{
	if (json) {
		json_writer j;
		j.begin_object().key("mode").value(mode).end_object();
		return j.text();
	}
	return "mode: " + std::to_string(mode) + "\n";
}

std::string alignment_line(double alignment, bool json)
{
	if (json) {
		json_writer j;
		j.begin_object().key("alignment").value(alignment).end_object();
		return j.text();
	}
	return "alignment: " + format_double(alignment) + "\n";
}

/* Everything get --service shows, from the service's four getters. */
struct service_view {
	service_parameters parameters;
	lens_correction_now now;
	double alignment = 0;
	uint32_t support = 0;
};

// Makes four separate calls, so a change by another client in between may show in some of the
// values and not in others. The first call that fails throws, and no partial view is returned.
service_view read_view(const service_client &client)
{
	// Braced initialisers run from left to right, so GetParameters is asked before
	// GetLensCorrection. The two remaining fields keep their zeros until the calls below fill
	// them.
	service_view v{read_parameters(client), read_lens_correction(client)};
	if (lens_correction_client_get_alignment(client.get(), &v.alignment) != 0)
		service_call_failed("GetAlignment");
	if (lens_correction_client_get_alignment_support(client.get(), &v.support) != 0)
		service_call_failed("GetAlignmentSupport");
	return v;
}

// Formats values already read and makes no calls. enabled and automatic are shown by view_json
// only.
std::string view_text(const service_view &v)
{
	const service_parameters &p = v.parameters;
	std::string out = "mode: " + std::to_string(p.mode) + "\n";
	out += "coefficients: " + std::to_string(p.coefficients.size()) + "\n";
	for (size_t i = 0; i < p.coefficients.size(); i++)
		out += "  " + coefficient_key(static_cast<uint32_t>(i + 1)) + ": " +
		       format_double(p.coefficients[i]) + "\n";
	// The label follows the mode from GetParameters: 2 says automatic, while 0 and 1 both say
	// manual.
	out += "coefficients in use: " + values_list(v.now.coefficients) +
	       (p.mode == 2 ? " (automatic)\n" : " (manual)\n");
	out += "optical axis: x " + std::to_string(v.now.axis_x) + ", y " +
	       std::to_string(v.now.axis_y) + "\n";
	out += "alignment: " + format_double(v.alignment) + "\n";
	out += std::string("alignment supported: ") + (v.support ? "yes" : "no") + "\n";
	return out;
}

/* The keys of get's own --json where the two show the same. */
std::string view_json(const service_view &v)
{
	const service_parameters &p = v.parameters;
	json_writer j;
	j.begin_object();
	j.key("mode").value(p.mode).key("enabled").value(p.enabled);
	j.key("automatic").value(p.automatic);
	j.key("coefficients").begin_array();
	for (size_t i = 0; i < p.coefficients.size(); i++) {
		const auto number = static_cast<uint32_t>(i + 1);
		j.begin_object();
		j.key("number").value(number).key("key").value(coefficient_key(number));
		j.key("value").value(p.coefficients[i]);
		j.end_object();
	}
	j.end_array();
	// These are bare numbers in coefficient order, without the number and key that the objects
	// above carry.
	j.key("in_use").begin_array();
	for (double c : v.now.coefficients)
		j.value(c);
	j.end_array();
	j.key("optical_axis").begin_object();
	j.key("x").value(v.now.axis_x).key("y").value(v.now.axis_y);
	j.end_object();
	j.key("alignment").begin_object();
	j.key("crop_factor").value(v.alignment).key("supported").value(v.support != 0);
	j.end_object();
	j.end_object();
	return j.text();
}

int set_coefficients(const service_client &client, const set_request &q, bool json)
{
	/* The service checks every value and names each problem, as set on
	 * the files does. */
	std::string given;
	// Builds the call's name for messages from the two parallel vectors, in the order given:
	// numbers {3, 1} give "c3=... c1=...". A coefficient named twice appears twice.
	for (size_t k = 0; k < q.numbers.size(); k++)
		given += (k ? " " : "") + coefficient_key(q.numbers[k]) + "=" +
			 format_double(q.values[k]);
	change_through_service(set_coefficients_request(q.numbers, q.values),
			       "SetCoefficients " + given, "nothing changed: ");
	// Asks the service again, so the output lists all its coefficients as they now stand, not just
	// the ones named in the request.
	print_text(coefficient_lines(read_parameters(client).coefficients, json));
	return 0;
}

int set_mode(const service_client &client, const set_request &q, bool json)
{
	// parse_set lets only 0, 1 and 2 through, so the cast to a signed number loses nothing.
	change_through_service(set_mode_request(static_cast<int32_t>(q.mode)),
			       "SetMode " + std::to_string(q.mode));
	print_text(mode_line(read_parameters(client).mode, json));
	return 0;
}

// Uses service_call directly instead of change_through_service, because one refusal, the missing
// support for alignment, gets the same wording here as in set on the files.
int set_alignment(const service_client &client, const set_request &q, bool json)
{
	const service_answer a = service_call(nullptr, set_alignment_request(q.alignment));
	if (a.outcome == service_outcome::refused && a.error_name == lc_error_not_supported)
		failure("this camera does not support alignment");
	// Takes the remaining refusals as well as calls that got no answer. service_change_failed must
	// not be given a reply, which this test rules out.
	if (a.outcome != service_outcome::replied)
		service_change_failed(a, "SetAlignment " + format_double(q.alignment));
	double now = 0;
	if (lens_correction_client_get_alignment(client.get(), &now) != 0)
		service_call_failed("GetAlignment");
	print_text(alignment_line(now, json));
	return 0;
}

int set_defaults(const service_client &client, bool json)
{
	change_through_service(reset_to_defaults_request(), "ResetToDefaults");
	print_text(coefficient_lines(read_parameters(client).coefficients, json));
	return 0;
}

/* What monitor's callback shares with its loop. */
struct monitor_state {
	// Borrowed: run_monitor owns the loop and keeps it alive until the callback has been freed.
	GMainLoop *loop;
	bool json;
	int64_t limit; /* 0: none */
	// Counts only lines that were written and flushed in full.
	int64_t seen = 0;
	// Zero while writing works. Once set, print_update ignores later signals and run_monitor
	// reports the error after the loop.
	int write_errno = 0;
};

std::string update_line(const monitor_state &m, uint32_t mode, uint32_t count, const double *values,
			int32_t enabled, int32_t automatic)
{
	if (m.json) {
		json_writer j;
		j.begin_object();
		j.key("mode").value(mode).key("count").value(count);
		j.key("coefficients").begin_array();
		for (uint32_t i = 0; i < count; i++)
			j.value(values[i]);
		j.end_array();
		j.key("enabled").value(enabled).key("automatic").value(automatic);
		j.end_object();
		return j.text();
	}
	std::string line = "mode " + std::to_string(mode) + " (enabled " + std::to_string(enabled) +
			   ", automatic " + std::to_string(automatic) + "):";
	// With a count of 0 the values pointer is not read; the line ends in "no coefficients" after
	// the colon.
	if (count == 0)
		return line + " no coefficients\n";
	for (uint32_t i = 0; i < count; i++)
		line += std::string(i ? ", " : " ") + coefficient_key(i + 1) + " " +
			format_double(values[i]);
	return line + "\n";
}

/* Runs with the library's callback lock held: it must not throw, nor
 * register or free callbacks; it only prints and asks the loop to end. */
void print_update(void *data, uint32_t mode, uint32_t count, const double *values, int32_t enabled,
		  int32_t automatic)
{
	auto &m = *static_cast<monitor_state *>(data);
	// Quitting the loop does not stop callbacks already due in the same iteration, so signals can
	// still arrive after the last wanted one. With --count 3, a fourth is dropped here without
	// being printed or counted.
	if ((m.limit > 0 && m.seen >= m.limit) || m.write_errno != 0)
		return;
	const std::string line = update_line(m, mode, count, values, enabled, automatic);
	// The flush after each line lets a reader on a pipe see a signal when it comes, and brings a
	// write error to light at once instead of at exit.
	if (fwrite(line.data(), 1, line.size(), stdout) != line.size() || fflush(stdout) != 0) {
		// EIO stands in when errno is 0, since a stored 0 would read as no error.
		m.write_errno = errno ? errno : EIO;
		g_main_loop_quit(m.loop);
		return;
	}
	m.seen++;
	if (m.limit > 0 && m.seen >= m.limit)
		g_main_loop_quit(m.loop);
}

// Returning G_SOURCE_CONTINUE keeps the source attached, so the ids that run_monitor later passes
// to g_source_remove are still valid. Removing it here would make that call complain about an
// unknown source.
gboolean stop_monitor(gpointer loop)
{
	g_main_loop_quit(static_cast<GMainLoop *>(loop));
	return G_SOURCE_CONTINUE;
}

/* The update callback, registered for the life of the scope. */
struct update_registration {
	// The library is given the address of m, so m must outlive this object. In run_monitor the
	// inner block sees to that.
	explicit update_registration(monitor_state &m)
	    : node(lens_correction_client_register_updated_callback(print_update, &m))
	{
	}
	// Also runs when a failure is thrown during the wait, so no callback is left pointing at a
	// monitor_state that has gone.
	~update_registration() { lens_correction_client_free_updated_callback(node); }
	// A copy would free the same node twice.
	update_registration(const update_registration &) = delete;
	update_registration &operator=(const update_registration &) = delete;
	lc_callback_node *node;
};

/* Iterates the default context until the signal proxy is ready; false when
 * its creation failed or took too long. */
bool wait_for_subscription()
{
	// The monotonic clock counts in microseconds: 10000 ms times 1000 is 10,000,000, or 10
	// seconds. Changes to the wall clock do not move the deadline.
	const gint64 deadline = g_get_monotonic_time() + gint64{subscribe_timeout_ms} * 1000;
	for (;;) {
		const lc_updates_connection c = lc_get_updates_connection();
		if (c == lc_updates_connection::ready)
			return true;
		// A state of none counts as failure at once, without waiting for the deadline; this is why
		// the callback must be registered before this function is called.
		if (c == lc_updates_connection::none || g_get_monotonic_time() >= deadline)
			return false;
		/* The creation completes on this context; the timer wakes the
		 * iteration so that the deadline is seen. */
		g_autoptr(GSource) tick = g_timeout_source_new(50);
		g_source_set_callback(
			tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr,
			nullptr);
		g_source_attach(tick, nullptr);
		// Blocks until some source is ready, for about 50 ms at most because of the timer. Other
		// sources of the default context are dispatched here too.
		g_main_context_iteration(nullptr, TRUE);
		// Detaches a timer that has not fired. g_autoptr only drops the reference, so without this
		// the unfired timers would pile up on the context.
		g_source_destroy(tick);
	}
}

} /* namespace */

// Must run before a service_client is made, as the address has to be in place before the first
// connection.
void prepare_service_use(const parsed_args &args)
{
	if (args.has("root"))
		usage_error("--root is for the camera's files: through the service its own are "
			    "used");
	apply_bus_address(args);
}

int get_through_service(const parsed_args &args)
{
	prepare_service_use(args);
	if (args.has("width") || args.has("height"))
		usage_error("get --service: --width and --height are for the camera's files; the "
			    "service corrects its own image size");
	service_client client;
	// The whole view is read before anything is printed, so a failing getter cannot leave half an
	// answer on the output.
	const service_view view = read_view(client);
	print_text(args.has("json") ? view_json(view) : view_text(view));
	return 0;
}

int set_through_service(const parsed_args &args, const set_request &q)
{
	prepare_service_use(args);
	// Refused before the client is made, so the user gets this message even when no bus can be
	// reached.
	if (q.what == "optical-axis")
		usage_error(
			"set optical-axis: the service has no method for the optical axis; stop "
			"lens-correctiond and set it without --service");
	service_client client;
	const bool json = args.has("json");
	if (q.what == "coefficients")
		return set_coefficients(client, q, json);
	if (q.what == "mode")
		return set_mode(client, q, json);
	if (q.what == "alignment")
		return set_alignment(client, q, json);
	// Only "defaults" is left: parse_set refuses unknown names and the other four are handled
	// above.
	return set_defaults(client, json);
}

int run_monitor(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, monitor_options);
	if (args.has("help"))
		return print_help(monitor_help);
	refuse_positional(args, "monitor");
	int64_t limit = 0;
	// A given count is at least 1, which leaves 0 free to mean no limit.
	if (const std::string *count = args.value("count"))
		limit = int_argument("--count", *count, 1, INT32_MAX);
	prepare_service_use(args);

	/* A handle first: it tells at once whether the bus can be reached. */
	service_client client;
	// The null context is the default one, the same that wait_for_subscription iterates.
	g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
	monitor_state m{loop, args.has("json"), limit};
	{
		// The block ends the registration before the write error is reported and before m and the
		// loop go out of scope.
		update_registration registration(m);
		if (!wait_for_subscription())
			failure(std::string("cannot listen to ") + lc_updated_signal + " of " +
				lc_service_name + " on " + bus_description());
		// Installed only after the wait, so until then Ctrl-C keeps its usual effect and ends the
		// process directly.
		const guint sigint = g_unix_signal_add(SIGINT, stop_monitor, loop);
		const guint sigterm = g_unix_signal_add(SIGTERM, stop_monitor, loop);
		fprintf(stderr, "lens-correction-tool: listening to %s of %s on %s\n",
			lc_updated_signal, lc_service_name, bus_description().c_str());
		// Only a name known to have no owner gives the notice; when the bus does not answer the
		// question, nothing is said. Either way monitor goes on listening.
		if (find_service() == service_presence::absent)
			fprintf(stderr,
				"lens-correction-tool: lens-correctiond does not run yet; its "
				"updates show once it does\n");
		g_main_loop_run(loop);
		g_source_remove(sigint);
		g_source_remove(sigterm);
	}
	/* A reader that has gone (a closed pipe) has had enough. */
	if (m.write_errno != 0)
		write_failure(std::string("the standard output: ") + g_strerror(m.write_errno),
			      m.write_errno);
	return 0;
}

} /* namespace lct */
