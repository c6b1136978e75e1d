/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Calls that the library's client never makes, sent with raw GDBus: wrong
 * argument types and counts, values out of range, unknown coefficient
 * numbers, unknown methods. Each gets a D-Bus error; the service stays up,
 * changes nothing, saves nothing and emits nothing. And the interface it
 * shows is the one that is installed, with the types the client uses.
 */
#include <math.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "methods.h"
#include "service_fixture.h"

using namespace lc_service_test;

namespace {

class ServiceRawCalls : public service_test {
protected:
	/* Every signal emitted before a reply on the raw connection has been
	 * dispatched once this returns. */
	void settle()
	{
		raw_get();
		while (g_main_context_iteration(nullptr, FALSE)) {
		}
	}
};

struct bad_call {
	const char *method;
	const char *args; /* GVariant text of the tuple; null: no arguments */
	const char *error;
	const char *message; /* part of the error's message; null: any */
};

const bad_call bad_calls[] = {
	{"SetMode", "('manual',)", lc_error_invalid_args, "(s)"},
	{"SetMode", "(1, 2)", lc_error_invalid_args, nullptr},
	{"SetMode", nullptr, lc_error_invalid_args, nullptr},
	{"SetMode", "(uint32 1,)", lc_error_invalid_args, nullptr},
	{"SetMode", "(3,)", lc_error_invalid_args,
	 "mode 3 is not 0 (off), 1 (manual) or 2 (automatic)"},
	{"SetMode", "(-1,)", lc_error_invalid_args, "mode -1"},
	{"SetEnabled", "(2,)", lc_error_invalid_args, "enabled must be 0 or 1, not 2"},
	{"SetEnabled", "(true,)", lc_error_invalid_args, nullptr},
	{"SetAutomatic", "(-1,)", lc_error_invalid_args, "automatic must be 0 or 1, not -1"},
	{"SetCoefficients", "(@a{ud} {},)", lc_error_invalid_args, "no coefficients given"},
	{"SetCoefficients", "({uint32 0: 1.0},)", lc_error_invalid_args,
	 "there is no coefficient c0: the first is c1"},
	{"SetCoefficients", "({uint32 5: 0.0},)", lc_error_invalid_args,
	 "there is no coefficient c5: the camera has c1 to c4"},
	{"SetCoefficients", "({uint32 4294967295: 0.0},)", lc_error_invalid_args,
	 "there is no coefficient c4294967295"},
	{"SetCoefficients", "({uint32 2: 1.5},)", lc_error_invalid_args,
	 "c2 = 1.5 is outside its limits -1 to 1"},
	{"SetCoefficients", "({uint32 3: 0.5, uint32 9: 0.0},)", lc_error_invalid_args, "c9"},
	{"SetCoefficients", "({uint32 1: 0.75},)", lc_error_invalid_args,
	 "c1 is read-only: it stays 1"},
	/* A number given twice: the entry that the later one replaces is
	 * checked all the same, as lens-correction-tool does. */
	{"SetCoefficients", "({uint32 2: 3.0, uint32 2: 0.5},)", lc_error_invalid_args,
	 "c2 = 3 is outside its limits -1 to 1"},
	{"SetCoefficients", "({1: 0.5},)", lc_error_invalid_args, "(a{id})"},
	{"SetCoefficients", "([(uint32 1, 0.5)],)", lc_error_invalid_args, nullptr},
	{"SetCoefficients", "(uint32 2, 0.5)", lc_error_invalid_args, nullptr},
	{"SetParameters", "(uint32 3, [1.0, 0.0], 1, 0)", lc_error_invalid_args,
	 "the count 3 does not match the 2 coefficients given"},
	{"SetParameters", "(uint32 5, [1.0, 0.0, 0.0, 0.0, 0.0], 1, 0)", lc_error_invalid_args,
	 "5 coefficients given: the camera has 4"},
	{"SetParameters", "(uint32 0, @ad [], 0, 1)", lc_error_invalid_args,
	 "automatic correction needs enabled 1"},
	{"SetParameters", "(uint32 0, @ad [], 1, 2)", lc_error_invalid_args,
	 "automatic must be 0 or 1, not 2"},
	{"SetParameters", "(uint32 2, [1.0, 7.0], 1, 0)", lc_error_invalid_args, "c2 = 7"},
	{"SetParameters", "(uint32 1, [1.0], 1)", lc_error_invalid_args, nullptr},
	{"SetParameters", "(1, [1.0], 1, 0)", lc_error_invalid_args, nullptr},
	{"SetAlignment", "(1.5,)", lc_error_invalid_args, "alignment 1.5 is outside 0 to 1"},
	{"SetAlignment", "(-0.001,)", lc_error_invalid_args, "alignment -0.001 is outside 0 to 1"},
	{"SetAlignment", "('0.5',)", lc_error_invalid_args, nullptr},
	{"SetAlignment", "(0.5, 0.5)", lc_error_invalid_args, nullptr},
	{"SetCoefficients",
	 "({uint32 2: 0.5, uint32 2: 0.5, uint32 3: 0.5, uint32 3: 0.5, uint32 4: 0.5},)",
	 lc_error_invalid_args, "5 coefficients given: the camera has 4"},
	{"GetParameters", "(1,)", lc_error_invalid_args, nullptr},
	{"GetAlignment", "('x',)", lc_error_invalid_args, nullptr},
	{"ResetToDefaults", "(true,)", lc_error_invalid_args, nullptr},
	{"Frobnicate", nullptr, lc_error_unknown_method, nullptr},
	{"getParameters", nullptr, lc_error_unknown_method, nullptr},
};

GVariant *parse_args(const char *text)
{
	if (!text)
		return nullptr;
	g_autoptr(GError) error = nullptr;
	GVariant *v = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
	EXPECT_NE(v, nullptr) << text << ": " << (error ? error->message : "");
	return v;
}

GVariant *many_values(size_t n)
{
	const std::vector<double> values(n, 0.0);
	return g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, values.data(), n, sizeof(double));
}

TEST_F(ServiceRawCalls, BadCallsAreRefusedAndChangeNothing)
{
	const parameter_set before = raw_get();
	const std::string saved = config_file();

	/* Non-finite numbers have no text form. */
	const uint32_t c2 = 2;
	struct built {
		const char *what;
		const char *method;
		GVariant *args;
		const char *message;
		const char *error = lc_error_invalid_args;
	};
	GVariantBuilder nan_entry;
	g_variant_builder_init(&nan_entry, G_VARIANT_TYPE("a{ud}"));
	g_variant_builder_add(&nan_entry, "{ud}", c2, NAN);
	GVariantBuilder inf_values;
	g_variant_builder_init(&inf_values, G_VARIANT_TYPE("ad"));
	g_variant_builder_add(&inf_values, "d", 1.0);
	g_variant_builder_add(&inf_values, "d", INFINITY);
	const built built_calls[] = {
		{"NaN coefficient", "SetCoefficients", g_variant_new("(a{ud})", &nan_entry),
		 "c2 = nan is not a finite number"},
		{"infinite coefficient", "SetParameters",
		 g_variant_new("(uadii)", 2u, &inf_values, 1, 0),
		 "c2 = inf is not a finite number"},
		{"NaN alignment", "SetAlignment", g_variant_new("(d)", NAN),
		 "alignment nan is outside 0 to 1"},
		/* Longer than any camera's coefficients (at most 1024) can be. */
		{"too large a body", "SetParameters",
		 g_variant_new("(u@adii)", 2000u, many_values(2000), 1, 0), "a body of",
		 "org.freedesktop.DBus.Error.LimitsExceeded"},
		{"a body for a getter", "GetParameters", g_variant_new("(@ad)", many_values(100)),
		 "a body of", "org.freedesktop.DBus.Error.LimitsExceeded"},
		/* The bound of SetParameters is 8272 bytes on the wire: 16 bytes
		 * and 1032 values reach the service, which finds them too many;
		 * one value more is refused before it is read. */
		{"the largest body", "SetParameters",
		 g_variant_new("(u@adii)", 1032u, many_values(1032), 1, 0), nullptr},
		{"a value more", "SetParameters",
		 g_variant_new("(u@adii)", 1033u, many_values(1033), 1, 0),
		 "a body of 8280 bytes: the arguments of this call are at most 8272 bytes",
		 "org.freedesktop.DBus.Error.LimitsExceeded"},
	};

	auto check = [&](const char *method, GVariant *args, const char *error_name,
			 const char *message) {
		g_autoptr(GError) error = nullptr;
		g_autoptr(GVariant) reply = raw_call(method, args, &error);
		ASSERT_EQ(reply, nullptr);
		g_autofree char *name = g_dbus_error_get_remote_error(error);
		EXPECT_STREQ(name, error_name) << error->message;
		if (message) {
			EXPECT_NE(strstr(error->message, message), nullptr) << error->message;
		}
		EXPECT_TRUE(daemon.running()) << daemon.output();
		EXPECT_EQ(raw_get(), before);
		EXPECT_EQ(raw_get_alignment(), 0.5);
		EXPECT_EQ(config_file(), saved);
	};
	for (const bad_call &c : bad_calls) {
		SCOPED_TRACE(testing::Message() << c.method << " " << (c.args ? c.args : "()"));
		/* Parsed values are not floating: the call takes a reference of its
		 * own, and this one is dropped here. */
		g_autoptr(GVariant) args = parse_args(c.args);
		check(c.method, args, c.error, c.message);
	}
	for (const built &c : built_calls) {
		SCOPED_TRACE(c.what);
		check(c.method, c.args, c.error, c.message);
	}

	settle();
	EXPECT_EQ(signals->size(), 0u);

	/* Still serving: the next good change is the first signal. */
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = raw_call("SetMode", g_variant_new("(i)", 2), &error);
	ASSERT_NE(reply, nullptr) << error->message;
	ASSERT_TRUE(iterate_default_until([&] { return signals->size() >= 1; }));
	settle();
	EXPECT_EQ(signals->sets(),
		  std::vector<parameter_set>{(parameter_set{2, sample_coefficients, 1, 1})});
}

/* Another object or interface, or a method of the standard interfaces that
 * the object does not have. */
TEST_F(ServiceRawCalls, OtherObjectsAndInterfaces)
{
	struct elsewhere {
		const char *path;
		const char *interface;
		const char *method;
	};
	const elsewhere calls[] = {
		{"/com/tovo/LensCorrection/0", "com.tovo.LensCorrection", "GetParameters"},
		{"/", "com.tovo.LensCorrection", "GetParameters"},
		{"/com/tovo/LensCorrection", "com.tovo.LensCorrection2", "GetParameters"},
		{"/com/tovo/LensCorrection", "org.freedesktop.DBus.Properties", "Get"},
	};
	for (const elsewhere &c : calls) {
		SCOPED_TRACE(testing::Message() << c.path << " " << c.interface << "." << c.method);
		g_autoptr(GError) error = nullptr;
		/* The object has no properties. */
		GVariant *args = g_str_equal(c.method, "Get")
					 ? g_variant_new("(ss)", lc_service_interface, "Mode")
					 : nullptr;
		g_autoptr(GVariant) reply = raw_call(c.method, args, &error, c.interface, c.path);
		EXPECT_EQ(reply, nullptr);
		EXPECT_NE(error, nullptr);
	}
	EXPECT_TRUE(daemon.running());
	EXPECT_EQ(raw_get(), (parameter_set{1, sample_coefficients, 1, 0}));
}

/* The object's introspection is the installed XML, and its methods have
 * exactly the argument and reply types that the library's client sends
 * and reads. */
TEST_F(ServiceRawCalls, IntrospectionIsTheInstalledInterface)
{
	struct signature {
		const char *method;
		const char *in;
		const char *out;
	};
	constexpr signature client_types[] = {
		{"SetParameters", "uadii", ""},
		{"GetParameters", "", "uuadii"},
		{"GetLensCorrection", "", "uuadii"},
		{"SetCoefficients", "a{ud}", ""},
		{"SetEnabled", "i", ""},
		{"SetAutomatic", "i", ""},
		{"SetMode", "i", ""},
		{"SetAlignment", "d", ""},
		{"GetAlignment", "", "d"},
		{"GetAlignmentSupport", "", "u"},
		{"ResetToDefaults", "", ""},
	};

	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply =
		raw_call("Introspect", nullptr, &error, "org.freedesktop.DBus.Introspectable");
	ASSERT_NE(reply, nullptr) << error->message;
	const char *xml = nullptr;
	g_variant_get(reply, "(&s)", &xml);
	g_autoptr(GDBusNodeInfo) served = g_dbus_node_info_new_for_xml(xml, &error);
	ASSERT_NE(served, nullptr) << error->message;

	g_autofree char *file_text = nullptr;
	ASSERT_TRUE(g_file_get_contents(LC_SERVICE_XML_FILE, &file_text, nullptr, nullptr));
	g_autoptr(GDBusNodeInfo) shipped = g_dbus_node_info_new_for_xml(file_text, &error);
	ASSERT_NE(shipped, nullptr) << error->message;

	auto joined = [](GDBusArgInfo **args) {
		std::string s;
		for (; args && *args; args++)
			s += (*args)->signature;
		return s;
	};
	GDBusInterfaceInfo *mine = g_dbus_node_info_lookup_interface(served, lc_service_interface);
	GDBusInterfaceInfo *file = g_dbus_node_info_lookup_interface(shipped, lc_service_interface);
	ASSERT_NE(mine, nullptr);
	ASSERT_NE(file, nullptr);

	size_t methods = 0;
	for (GDBusMethodInfo **m = mine->methods; m && *m; m++)
		methods++;
	EXPECT_EQ(methods, std::size(client_types));
	for (const signature &t : client_types) {
		SCOPED_TRACE(t.method);
		GDBusMethodInfo *m = g_dbus_interface_info_lookup_method(mine, t.method);
		GDBusMethodInfo *f = g_dbus_interface_info_lookup_method(file, t.method);
		ASSERT_NE(m, nullptr);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(joined(m->in_args), t.in);
		EXPECT_EQ(joined(m->out_args), t.out);
		EXPECT_EQ(joined(f->in_args), t.in);
		EXPECT_EQ(joined(f->out_args), t.out);
		EXPECT_NE(g_dbus_annotation_info_lookup(m->annotations, "org.gtk.GDBus.DocString"),
			  nullptr);
	}
	GDBusSignalInfo *s = g_dbus_interface_info_lookup_signal(mine, lc_updated_signal);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(joined(s->args), "uuadii");
	EXPECT_EQ(file->properties == nullptr || *file->properties == nullptr, true);
}

/* Every interface that the object is served with, GDBus's own among
 * them, is in the method table with exactly its methods and their input
 * signatures: the relay's bounds and checks miss none of them. */
TEST_F(ServiceRawCalls, MethodTableIsWhatIsServed)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply =
		raw_call("Introspect", nullptr, &error, "org.freedesktop.DBus.Introspectable");
	ASSERT_NE(reply, nullptr) << error->message;
	const char *xml = nullptr;
	g_variant_get(reply, "(&s)", &xml);
	g_autoptr(GDBusNodeInfo) served = g_dbus_node_info_new_for_xml(xml, &error);
	ASSERT_NE(served, nullptr) << error->message;

	std::set<std::pair<std::string, std::string>> in_xml;
	for (GDBusInterfaceInfo **i = served->interfaces; i && *i; i++) {
		for (GDBusMethodInfo **m = (*i)->methods; m && *m; m++) {
			std::string in;
			for (GDBusArgInfo **a = (*m)->in_args; a && *a; a++)
				in += (*a)->signature;
			in_xml.insert({std::string((*i)->name) + "." + (*m)->name, in});
		}
	}
	std::set<std::pair<std::string, std::string>> in_table;
	for (const lcd::method_row &m : lcd::method_table())
		in_table.insert({std::string(m.interface) + "." + m.member, m.in_signature});
	EXPECT_EQ(in_table, in_xml);
}

/* A refused change names every one of its problems, in the order of its
 * arguments, in one line joined by "; ": in the D-Bus error's message and
 * in the service's log. */
TEST_F(ServiceRawCalls, RefusalsNameEveryProblem)
{
	std::string twenty_unknown = "{";
	for (int number = 5; number < 25; number++)
		twenty_unknown += (number > 5 ? ", " : "") + std::string("uint32 ") +
				  std::to_string(number) + ": 0.0";
	twenty_unknown += "}";
	std::string sixteen_named;
	for (int number = 5; number < 21; number++)
		sixteen_named += "there is no coefficient c" + std::to_string(number) +
				 ": the camera has c1 to c4; ";
	const std::string twenty_entries =
		"20 coefficients given: the camera has 4; " +
		sixteen_named.substr(0, sixteen_named.rfind("; there is no coefficient c20")) +
		"; and 5 more";

	struct refusal {
		const char *method;
		std::string args;
		std::string message;
	};
	const refusal refusals[] = {
		{"SetCoefficients",
		 "({uint32 2: 1.5, uint32 3: 0.5, uint32 4: 7.0, uint32 1: 0.75},)",
		 "c2 = 1.5 is outside its limits -1 to 1; c4 = 7 is outside its limits -1 to 1; "
		 "c1 is read-only: it stays 1"},
		/* c0 twice is one problem. */
		{"SetCoefficients", "({uint32 0: 1.0, uint32 9: 0.0, uint32 0: 2.0},)",
		 "there is no coefficient c0: the first is c1; there is no coefficient c9: the "
		 "camera has c1 to c4"},
		{"SetParameters", "(uint32 5, [1.0, 3.0, 0.0, 0.0, 0.0], 2, 1)",
		 "5 coefficients given: the camera has 4; c2 = 3 is outside its limits -1 to 1; "
		 "enabled must be 0 or 1, not 2"},
		{"SetParameters", "(uint32 3, [0.5, -2.0], 0, 1)",
		 "the count 3 does not match the 2 coefficients given; c1 is read-only: it stays "
		 "1; c2 = -2 is outside its limits -1 to 1; automatic correction needs enabled 1"},
		/* The first sixteen problems, and the count of the others. */
		{"SetCoefficients", "(" + twenty_unknown + ",)", twenty_entries},
	};
	const std::string saved = config_file();
	for (const refusal &r : refusals) {
		SCOPED_TRACE(r.args);
		g_autoptr(GVariant) args = parse_args(r.args.c_str());
		g_autoptr(GError) error = nullptr;
		g_autoptr(GVariant) reply = raw_call(r.method, args, &error);
		ASSERT_EQ(reply, nullptr);
		g_autofree char *name = g_dbus_error_get_remote_error(error);
		EXPECT_STREQ(name, lc_error_invalid_args);
		g_dbus_error_strip_remote_error(error);
		EXPECT_EQ(error->message, r.message);
		const std::string line =
			std::string(r.method) + " from " + g_dbus_connection_get_unique_name(raw) +
			" (uid " + std::to_string(getuid()) + ") refused: " + r.message + "\n";
		EXPECT_TRUE(iterate_default_until([&] {
			return daemon.output().find(line) != std::string::npos;
		})) << daemon.output();
	}
	EXPECT_EQ(config_file(), saved);
}

} /* namespace */
