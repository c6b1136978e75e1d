/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The service's one method table against the two other places that name
 * its methods: the interface XML that is installed (and compiled in), and
 * the bus policy's send_member lines. A method added in one place and not
 * in the others fails here.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "client/service_names.h"
#include "interface.h"
#include "methods.h"

namespace {

using member_key = std::pair<std::string, std::string>; /* interface, member */

std::string in_signature(const GDBusMethodInfo *m)
{
	std::string s;
	for (GDBusArgInfo **a = m->in_args; a && *a; a++)
		s += (*a)->signature;
	return s;
}

TEST(ServiceMethodTable, RowsAreWellFormed)
{
	std::set<member_key> seen;
	for (const lcd::method_row &m : lcd::method_table()) {
		SCOPED_TRACE(std::string(m.interface) + "." + m.member);
		EXPECT_TRUE(seen.insert({m.interface, m.member}).second) << "a second row";
		EXPECT_TRUE(g_dbus_is_interface_name(m.interface));
		EXPECT_TRUE(g_dbus_is_member_name(m.member));
		const std::string tuple = std::string("(") + m.in_signature + ")";
		EXPECT_TRUE(g_variant_type_string_is_valid(tuple.c_str())) << tuple;
		EXPECT_GT(m.largest_body, 0u);
		/* The service's own methods are its handlers'; GDBus answers the
		 * rest, which change nothing. */
		const bool own = g_str_equal(m.interface, lc_service_interface);
		EXPECT_EQ(m.handler != nullptr, own);
		if (!own) {
			EXPECT_FALSE(m.changes);
		}
		EXPECT_EQ(lcd::find_method(m.interface, m.member), &m);
	}
	EXPECT_EQ(lcd::find_method(lc_service_interface, "Frobnicate"), nullptr);
	EXPECT_EQ(lcd::find_method("com.tovo.LensCorrection2", "GetParameters"), nullptr);
	EXPECT_EQ(lcd::find_method(nullptr, "GetParameters"), nullptr);
}

/* The XML is what GDBus dispatches and introspects: every method of the
 * interface has a row with its input signature, and every row of the
 * interface a method. */
TEST(ServiceMethodTable, MatchesTheInterfaceXml)
{
	g_autoptr(GError) error = nullptr;
	g_autofree char *text = nullptr;
	ASSERT_TRUE(g_file_get_contents(LC_SERVICE_XML_FILE, &text, nullptr, &error))
		<< error->message;
	ASSERT_STREQ(text, lcd::interface_xml) << "the compiled-in XML is not the installed one";
	g_autoptr(GDBusNodeInfo) node = lcd::interface_node_info(&error);
	ASSERT_NE(node, nullptr) << error->message;
	GDBusInterfaceInfo *info = g_dbus_node_info_lookup_interface(node, lc_service_interface);
	ASSERT_NE(info, nullptr);

	std::map<std::string, std::string> in_xml;
	for (GDBusMethodInfo **m = info->methods; m && *m; m++)
		in_xml[(*m)->name] = in_signature(*m);
	std::map<std::string, std::string> in_table;
	for (const lcd::method_row &m : lcd::method_table()) {
		if (g_str_equal(m.interface, lc_service_interface))
			in_table[m.member] = m.in_signature;
	}
	EXPECT_EQ(in_table, in_xml);
}

/* What the policy file says of the service: for each <policy> block (by
 * its user, group or context), the send_interface and send_member of each
 * <allow> and <deny> with the service as destination. */
struct policy_rule {
	std::string block; /* "user=root", "group=lens-correction", "context=default" */
	bool allow = false;
	std::string interface; /* "" when the rule names none */
	std::string member;
};

struct policy_reader {
	std::string block;
	std::vector<policy_rule> rules;
};

void on_element(GMarkupParseContext *, const char *element, const char **names, const char **values,
		gpointer data, GError **)
{
	auto *r = static_cast<policy_reader *>(data);
	std::map<std::string, std::string> attributes;
	for (size_t i = 0; names[i]; i++)
		attributes[names[i]] = values[i];
	if (g_str_equal(element, "policy")) {
		r->block = attributes.begin() == attributes.end()
				   ? ""
				   : attributes.begin()->first + "=" + attributes.begin()->second;
		return;
	}
	const bool allow = g_str_equal(element, "allow");
	if ((!allow && !g_str_equal(element, "deny")) ||
	    attributes["send_destination"] != lc_service_name)
		return;
	r->rules.push_back(
		{r->block, allow, attributes["send_interface"], attributes["send_member"]});
}

std::vector<policy_rule> policy_rules()
{
	g_autofree char *text = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	if (!g_file_get_contents(LC_SERVICE_POLICY_FILE, &text, &length, &error)) {
		ADD_FAILURE() << error->message;
		return {};
	}
	policy_reader reader;
	const GMarkupParser parser = {on_element, nullptr, nullptr, nullptr, nullptr};
	g_autoptr(GMarkupParseContext) context =
		g_markup_parse_context_new(&parser, G_MARKUP_IGNORE_QUALIFIED, &reader, nullptr);
	if (!g_markup_parse_context_parse(context, text, static_cast<gssize>(length), &error) ||
	    !g_markup_parse_context_end_parse(context, &error))
		ADD_FAILURE() << LC_SERVICE_POLICY_FILE << ": " << error->message;
	return reader.rules;
}

/*
 * The policy lets anyone call the methods that change nothing and the
 * group lens-correction those that change the correction (root may call
 * everything): each method of the service's interface is named once, in
 * the block its row asks for; every send_member line names a row; an
 * interface allowed to anyone as a whole is one whose rows all change
 * nothing.
 */
TEST(ServiceMethodTable, MatchesTheBusPolicy)
{
	const std::string group = "group=lens-correction";
	const std::string anyone = "context=default";
	std::map<member_key, std::string> named; /* the block that allows it */
	std::set<std::string> whole_interfaces;
	for (const policy_rule &r : policy_rules()) {
		SCOPED_TRACE(r.block + " " + r.interface + " " + r.member);
		if (!r.allow || r.block == "user=root")
			continue;
		if (r.member.empty()) {
			if (!r.interface.empty()) {
				EXPECT_EQ(r.block, anyone);
				whole_interfaces.insert(r.interface);
			}
			continue;
		}
		const lcd::method_row *m = lcd::find_method(r.interface.c_str(), r.member.c_str());
		ASSERT_NE(m, nullptr) << "the policy names a method the service does not have";
		EXPECT_EQ(r.block, m->changes ? group : anyone);
		EXPECT_TRUE(named.emplace(member_key{r.interface, r.member}, r.block).second)
			<< "named twice";
	}
	for (const lcd::method_row &m : lcd::method_table()) {
		SCOPED_TRACE(std::string(m.interface) + "." + m.member);
		if (whole_interfaces.count(m.interface)) {
			EXPECT_FALSE(m.changes);
			continue;
		}
		if (g_str_equal(m.interface, lc_service_interface)) {
			EXPECT_TRUE(named.count({m.interface, m.member}))
				<< "the policy does not name this method";
		}
	}
	for (const std::string &interface : whole_interfaces) {
		bool has_rows = false;
		for (const lcd::method_row &m : lcd::method_table())
			has_rows = has_rows || interface == m.interface;
		EXPECT_TRUE(has_rows)
			<< "the policy allows " << interface << ", which has no rows in the table";
	}
}

} /* namespace */
