/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Every reply and signal payload that the library unpacks, built from
 * arbitrary serialized GVariant bytes: the parameter-set replies, the
 * alignment replies, the camera block type, the hardware ID and the update
 * signal. A
 * private dbus-daemon carries them; the scripted services answer every
 * call with the payload of the current input.
 *
 * Input: byte 0 picks the payload's type, byte 1 the consumer, the rest is
 * the serialized value, taken in its normal form as GDBus would deliver it.
 */
#include <gio/gio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "lens_correction.h"
#include "test_bus.h"
#include "test_service.h"

#include "client/client.h"
#include "config/config.h"

namespace {

/* The types the library expects, several times each, and others that a
 * confused or hostile service might send instead; all valid on D-Bus. */
constexpr const char *payload_types[] = {
	"(uuadii)", "(uuadii)", "(uuadii)", "(uuadii)", "(d)",	    "(d)",    "(u)",
	"(u)",	    "(v)",	"(v)",	    "(s)",	"(uuaiii)", "(uuad)", "(uuadiix)",
	"(uuadi)",  "(i)",	"(x)",	    "(a{ss})",	"(ad)",	    "(uu)",   "()",
	"(av)",	    "(sv)",	"(uuadiv)", "(uvadii)", "(ay)",	    "(o)",    "(g)",
};
constexpr size_t n_types = sizeof payload_types / sizeof payload_types[0];

enum consumer : uint8_t {
	get_parameters,
	get_lens_correction,
	get_alignment,
	get_alignment_support,
	set_alignment,
	camera_block_type,
	hardware_id,
	update_signal,
	other_signal,
	n_consumers
};

constexpr char service_path[] = "/com/tovo/LensCorrection";
constexpr char service_interface[] = "com.tovo.LensCorrection";
constexpr char updated_signal[] = "LensCorrectionUpdated";
/* The status word of the signal that marks the end of an input's signals;
 * its two integers carry a number that changes with every input, so that a
 * payload copying an earlier marker (libFuzzer learns the constants it is
 * compared with) is still taken for what it is. */
constexpr uint32_t sentinel_status = 0xfeedbeefu;

struct update {
	uint32_t status, count;
	std::vector<uint64_t> values; /* bit patterns */
	int32_t a, b;
	bool operator==(const update &) const = default;
};

struct fixture {
	lc_test::test_bus bus;
	std::mutex mutex;
	GVariant *payload = nullptr; /* what every service answers now */
	lc_test::test_service lens, image, device_info;
	lc_client *sync_client = nullptr, *private_client = nullptr;
	lc_callback_node *node = nullptr;
	std::vector<update> updates;
	bool sentinel_seen = false;
	int32_t sentinel_number = 0;

	fixture()
	    : lens(bus.address(), "com.tovo.LensCorrection", answer(this)),
	      image(bus.address(), "com.tovo.ImageControl", answer(this)),
	      device_info(bus.address(), "com.tovo.BasicDeviceInfo1", answer(this))
	{
	}

	static lc_test::test_service::handler answer(fixture *f)
	{
		return [f](const lc_test::test_call &, GVariant *) {
			std::lock_guard<std::mutex> lock(f->mutex);
			if (!f->payload || g_variant_n_children(f->payload) == 0)
				return lc_test::test_reply::empty();
			/* value() takes its own reference. */
			return lc_test::test_reply::value(f->payload);
		};
	}
};

fixture *the_fixture;

void fail(const char *what)
{
	fprintf(stderr, "fuzz_client_payloads: %s\n", what);
	abort();
}

uint64_t bits_of(double d)
{
	uint64_t b;
	memcpy(&b, &d, sizeof b);
	return b;
}

void on_update(void *user_data, uint32_t status, uint32_t count, const double *values, int32_t a,
	       int32_t b)
{
	auto *f = static_cast<fixture *>(user_data);
	if (status == sentinel_status && count == 0 && a == f->sentinel_number &&
	    b == ~f->sentinel_number) {
		f->sentinel_seen = true;
		return;
	}
	if (count && !values)
		fail("update callback with a count and no values");
	update u{status, count, {}, a, b};
	for (uint32_t i = 0; i < count; i++)
		u.values.push_back(bits_of(values[i]));
	f->updates.push_back(u);
}

gboolean on_timeout(gpointer)
{
	fail("the update signals did not arrive within 10 s");
	return G_SOURCE_REMOVE;
}

/* Emits the sentinel and runs the default context until it arrives: every
 * signal emitted before it has then been delivered or dropped. */
void flush_signals(fixture &f)
{
	f.sentinel_seen = false;
	f.sentinel_number = static_cast<int32_t>(g_random_int());
	f.lens.emit(service_path, service_interface, updated_signal,
		    g_variant_new("(uu@adii)", sentinel_status, 0u,
				  g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, nullptr, 0,
							    sizeof(double)),
				  f.sentinel_number, ~f.sentinel_number));
	const guint timeout = g_timeout_add_seconds(10, on_timeout, nullptr);
	while (!f.sentinel_seen)
		g_main_context_iteration(nullptr, TRUE);
	g_source_remove(timeout);
}

/* The parameter set the library must deliver for this payload, if any. */
bool expected_update(GVariant *payload, update *u)
{
	if (!g_variant_is_of_type(payload, G_VARIANT_TYPE("(uuadii)")))
		return false;
	g_autoptr(GVariant) array = nullptr;
	g_variant_get(payload, "(uu@adii)", &u->status, &u->count, &array, &u->a, &u->b);
	gsize n = 0;
	const auto *d =
		static_cast<const double *>(g_variant_get_fixed_array(array, &n, sizeof(double)));
	if (n != u->count)
		return false;
	for (gsize i = 0; i < n; i++)
		u->values.push_back(bits_of(d[i]));
	return true;
}

void check_parameter_set(lc_client *client, bool lens_correction, GVariant *payload)
{
	uint32_t status = 0, count = 0;
	double *values = nullptr;
	int32_t a = 0, b = 0;
	const int rc = lens_correction
			       ? lens_correction_client_get_lens_correction(client, &status, &count,
									    &values, &a, &b)
			       : lens_correction_client_get_parameters(client, &status, &count,
								       &values, &a, &b);
	update want{};
	const bool valid = expected_update(payload, &want);
	if (rc != (valid ? 0 : -1))
		fail("parameter set accepted or refused wrongly");
	if (rc == 0) {
		update got{status, count, {}, a, b};
		for (uint32_t i = 0; i < count; i++)
			got.values.push_back(bits_of(values[i]));
		if (!(got == want))
			fail("parameter set unpacked wrongly");
		if ((count == 0) != (values == nullptr))
			fail("values array and count disagree");
	}
	g_free(values);
}

void check_signal(fixture &f, GVariant *payload, const char *name)
{
	f.updates.clear();
	/* A non-floating value is only borrowed by the emission. */
	f.lens.emit(service_path, service_interface, name, payload);
	flush_signals(f);
	update want{};
	const bool valid = g_strcmp0(name, updated_signal) == 0 && expected_update(payload, &want);
	if (f.updates.size() != (valid ? 1u : 0u))
		fail("update signal delivered or dropped wrongly");
	if (valid && !(f.updates[0] == want))
		fail("update signal unpacked wrongly");
}

/* Whether a message can carry the payload on D-Bus. */
bool sendable(GVariant *payload)
{
	g_autoptr(GDBusMessage) m =
		g_dbus_message_new_signal(service_path, service_interface, updated_signal);
	g_dbus_message_set_body(m, payload);
	gsize size = 0;
	g_autofree guchar *blob =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
	return blob != nullptr;
}

} /* namespace */

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* A critical means the library handed GLib something invalid. */
	g_log_set_always_fatal(
		static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
	the_fixture = new fixture;
	fixture &f = *the_fixture;

	f.node = lens_correction_client_register_updated_callback(on_update, &f);
	/* The signal proxy is created on the default context: run it until
	 * the first sentinel comes through. */
	const guint timeout = g_timeout_add_seconds(10, on_timeout, nullptr);
	while (!f.sentinel_seen) {
		if (lc_updates_inspect().proxy_state == 2) {
			g_source_remove(timeout);
			flush_signals(f);
			break;
		}
		g_main_context_iteration(nullptr, TRUE);
	}

	f.sync_client = lens_correction_client_set_init(1);
	f.private_client = lens_correction_client_set_init(0);
	if (!f.sync_client || !f.private_client)
		fail("no client handle");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return -1;
	fixture &f = *the_fixture;
	const GVariantType *type = G_VARIANT_TYPE(payload_types[data[0] % n_types]);
	const auto which = static_cast<consumer>(data[1] % n_consumers);
	/* The high bit of byte 1 picks the handle's mode. */
	lc_client *client = data[1] & 0x80 ? f.private_client : f.sync_client;

	g_autoptr(GBytes) bytes = g_bytes_new(data + 2, size - 2);
	g_autoptr(GVariant) raw = g_variant_ref_sink(g_variant_new_from_bytes(type, bytes, FALSE));
	g_autoptr(GVariant) payload = g_variant_get_normal_form(raw);
	/* A variant may hold what GVariant allows and D-Bus does not (a maybe
	 * type, for one): no service could send that. */
	if (!sendable(payload))
		return -1;
	{
		std::lock_guard<std::mutex> lock(f.mutex);
		f.payload = payload;
	}

	switch (which) {
	case get_parameters:
	case get_lens_correction:
		check_parameter_set(client, which == get_lens_correction, payload);
		break;
	case get_alignment: {
		double alignment = -1.0;
		const int rc = lens_correction_client_get_alignment(client, &alignment);
		if (g_variant_is_of_type(payload, G_VARIANT_TYPE("(d)"))) {
			double want = 0;
			g_variant_get(payload, "(d)", &want);
			if (rc != 0 || bits_of(alignment) != bits_of(want))
				fail("alignment unpacked wrongly");
		} else if (rc != -1 && rc != 0) {
			fail("alignment: result neither 0 nor -1");
		}
		break;
	}
	case get_alignment_support: {
		uint32_t support = 7;
		const int rc = lens_correction_client_get_alignment_support(client, &support);
		if (g_variant_is_of_type(payload, G_VARIANT_TYPE("(u)"))) {
			uint32_t want = 0;
			g_variant_get(payload, "(u)", &want);
			if (rc != 0 || support != want)
				fail("alignment support unpacked wrongly");
		} else if (rc != -1 && rc != 0) {
			fail("alignment support: result neither 0 nor -1");
		}
		break;
	}
	case set_alignment:
		/* Whatever comes back with success is success. */
		if (lens_correction_client_set_alignment(client, 0.5) != 0 ||
		    lens_correction_client_set_mode(client, 2) != 0 ||
		    lens_correction_client_set_defaults(client) != 0)
			fail("a successful reply was taken as a failure");
		break;
	case camera_block_type: {
		g_autofree char *block = lens_correction_client_get_type();
		if (g_variant_is_of_type(payload, G_VARIANT_TYPE("(v)"))) {
			g_autoptr(GVariant) inner = g_variant_get_child_value(payload, 0);
			g_autoptr(GVariant) s = g_variant_get_variant(inner);
			if (g_variant_is_of_type(s, G_VARIANT_TYPE_STRING) &&
			    g_strcmp0(block, g_variant_get_string(s, nullptr)) != 0)
				fail("camera block type unpacked wrongly");
		}
		break;
	}
	case hardware_id: {
		g_autofree char *hwid = get_hwid();
		g_autofree char *want = nullptr;
		if (g_variant_is_of_type(payload, G_VARIANT_TYPE("(a{ss})"))) {
			g_autoptr(GVariant) entries = g_variant_get_child_value(payload, 0);
			g_variant_lookup(entries, "HardwareID", "s", &want);
		}
		if (g_strcmp0(hwid, want) != 0)
			fail("hardware ID unpacked wrongly");
		break;
	}
	case update_signal:
		check_signal(f, payload, updated_signal);
		break;
	case other_signal:
		check_signal(f, payload, "LensCorrectionChanged");
		break;
	case n_consumers:
		break;
	}

	{
		std::lock_guard<std::mutex> lock(f.mutex);
		f.payload = nullptr;
	}
	f.lens.clear_calls();
	f.image.clear_calls();
	f.device_info.clear_calls();
	return 0;
}
