/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "change_request.h"

#include <json-glib/json-glib.h>

#include <algorithm>

#include "lens_correction_programs.h"

namespace lcw {

namespace {

// Always returns false, so that a check can fill in the status and the reason and leave in one
// return statement.
bool refuse(unsigned code, std::string why, unsigned &status, std::string &reason)
{
	status = code;
	reason = std::move(why);
	return false;
}

/* A JSON number (an integer or not), not a string or a boolean. */
bool json_number(JsonNode *node, double &out)
{
	// Objects, arrays and null hold no value and are refused before the type is asked for. An
	// integer is converted, so 1 and 1.0 both give 1.0.
	if (!JSON_NODE_HOLDS_VALUE(node))
		return false;
	const GType type = json_node_get_value_type(node);
	if (type != G_TYPE_INT64 && type != G_TYPE_DOUBLE)
		return false;
	out = json_node_get_double(node);
	return true;
}

/* "c" and a number from 1, without leading zeros, up to the most any
 * configuration holds. */
bool coefficient_number(const char *name, uint32_t &number)
{
	// The tests run left to right, so an empty name stops at its terminator. The digit test
	// refuses "c", "c0", "c03" and "c+3"; the conversion refuses trailing characters, as in "c3x",
	// and numbers above the limit.
	guint64 n = 0;
	if (name[0] != 'c' || name[1] < '1' || name[1] > '9' ||
	    !g_ascii_string_to_unsigned(name + 1, 10, 1, lc_max_coefficients, &n, nullptr))
		return false;
	number = static_cast<uint32_t>(n);
	return true;
}

// Appends to numbers and values in step, so that values[k] belongs to numbers[k]. As leading zeros
// are refused, a coefficient has one spelling, and the object holds a name once, so no number
// comes twice. A refusal part way leaves the earlier pairs in out.
bool read_manual(JsonNode *node, change_request &out, unsigned &status, std::string &reason)
{
	if (!JSON_NODE_HOLDS_OBJECT(node))
		return refuse(400,
			      "manual: an object of coefficients is needed, as {\"c3\": -0.08}",
			      status, reason);
	JsonObject *manual = json_node_get_object(node);
	// Only the list is freed on return; the names in it belong to the object.
	g_autoptr(GList) names = json_object_get_members(manual);
	if (!names)
		return refuse(400, "manual: no coefficient is given", status, reason);
	for (GList *n = names; n; n = n->next) {
		const char *name = static_cast<const char *>(n->data);
		uint32_t number = 0;
		if (!coefficient_number(name, number))
			return refuse(
				400,
				std::string("manual: '") + name +
					"' is not a coefficient (they are c1, c2, ... up to c" +
					std::to_string(lc_max_coefficients) + ")",
				status, reason);
		double value = 0;
		if (!json_number(json_object_get_member(manual, name), value))
			return refuse(400, std::string("manual.") + name + ": a number is needed",
				      status, reason);
		out.numbers.push_back(number);
		out.values.push_back(value);
	}
	return true;
}

} /* namespace */

// One pass without recursion that counts open brackets and stops at the first one beyond max. With
// max 2, {"a":[1]} passes and {"a":[[1]]} does not. It does not check that brackets match; that is
// left to the parser.
bool json_depth_within(const char *data, size_t size, int max)
{
	int depth = 0;
	bool in_string = false;
	for (size_t i = 0; i < size; i++) {
		const char c = data[i];
		if (in_string) {
			// Skips the escaped character, so that \" does not end the string and brackets after
			// it are still taken as text.
			if (c == '\\')
				i++;
			else if (c == '"')
				in_string = false;
		} else if (c == '"') {
			in_string = true;
		} else if (c == '[' || c == '{') {
			if (++depth > max)
				return false;
		} else if (c == ']' || c == '}') {
			depth--;
		}
	}
	return true;
}

// Checks from cheap to costly: the size, the nesting, the JSON, each member, then how the members
// combine. Status 400 is for a body that is malformed, 422 for one that is understood but cannot
// be carried out. out is to be used only when this returns true, as a refusal can leave it half
// filled.
bool parse_change(const char *data, size_t size, change_request &out, unsigned &status,
		  std::string &reason)
{
	out = change_request{};
	if (size > max_change_bytes)
		return refuse(413,
			      "a change is at most " + std::to_string(max_change_bytes) + " bytes",
			      status, reason);
	if (!json_depth_within(data, size, max_json_depth))
		return refuse(400, "the JSON nests deeper than " + std::to_string(max_json_depth),
			      status, reason);
	// The parser owns the root and all nodes below it; they are valid until this function returns,
	// so what is needed is copied into out.
	g_autoptr(JsonParser) parser = json_parser_new_immutable();
	g_autoptr(GError) error = nullptr;
	if (!json_parser_load_from_data(parser, data, static_cast<gssize>(size), &error))
		return refuse(400, std::string("the body is not JSON: ") + error->message, status,
			      reason);
	JsonNode *root = json_parser_get_root(parser);
	if (!root || !JSON_NODE_HOLDS_OBJECT(root))
		return refuse(400, "a change is a JSON object, as {\"manual\": {\"c3\": -0.08}}",
			      status, reason);
	JsonObject *object = json_node_get_object(root);
	g_autoptr(GList) members = json_object_get_members(object);
	if (!members)
		return refuse(400, "nothing to change: give manual, mode, alignment or defaults",
			      status, reason);
	for (GList *m = members; m; m = m->next) {
		const std::string name = static_cast<const char *>(m->data);
		JsonNode *node = json_object_get_member(object, name.c_str());
		double number = 0;
		if (name == "manual") {
			if (!read_manual(node, out, status, reason))
				return false;
		} else if (name == "mode") {
			if (!json_number(node, number) || number != static_cast<int32_t>(number))
				return refuse(400, "mode: a whole number is needed (0, 1 or 2)",
					      status, reason);
			out.has_mode = true;
			out.mode = static_cast<int32_t>(number);
		} else if (name == "alignment") {
			if (!json_number(node, number))
				return refuse(400, "alignment: a number from 0 to 1 is needed",
					      status, reason);
			out.has_alignment = true;
			out.alignment = number;
		} else if (name == "defaults") {
			// False is refused as well as other types, so a defaults member that is accepted
			// always asks for the reset.
			if (!JSON_NODE_HOLDS_VALUE(node) ||
			    json_node_get_value_type(node) != G_TYPE_BOOLEAN ||
			    !json_node_get_boolean(node))
				return refuse(400, "defaults: true is needed", status, reason);
			out.defaults = true;
		} else if (name == "automatic") {
			return refuse(422,
				      "the automatic coefficients are the camera's own for its "
				      "lens: the service has no method that changes them",
				      status, reason);
		} else if (name == "optical_axis") {
			return refuse(422,
				      "the service has no method for the optical axis; it is the "
				      "configuration's (lens-correction-tool set optical-axis, "
				      "with the service stopped)",
				      status, reason);
		} else {
			return refuse(400,
				      "unknown member '" + name +
					      "': a change has manual, mode, alignment or defaults",
				      status, reason);
		}
	}
	// Coefficients and a mode count as one part, since one call can carry both. {"manual": {"c3":
	// -0.08}, "mode": 2} gives 1; with an alignment added it gives 2 and is refused. Every
	// accepted member sets something, so the sum is at least 1 here.
	const int parts = (!out.numbers.empty() || out.has_mode) + out.has_alignment + out.defaults;
	if (parts > 1)
		return refuse(422,
			      "alignment and defaults each go in a change of their own: the "
			      "service changes them with methods of their own, and a change is "
			      "made whole or not at all",
			      status, reason);
	// A mode alone is passed on as its number. With coefficients, change_call() reduces it to two
	// flags, and 5 would come out the same as 1.
	if (!out.numbers.empty() && out.has_mode && (out.mode < 0 || out.mode > 2))
		return refuse(422,
			      "mode " + std::to_string(out.mode) +
				      " is not 0, 1 or 2 (a mode given with coefficients is "
				      "sent as its flags)",
			      status, reason);
	return true;
}

// Turns a change that parse_change() has accepted into the one service request that makes it.
// manual holds the coefficients in use now, needed only when coefficients and a mode come
// together.
lct::service_request change_call(const change_request &change, const std::vector<double> &manual)
{
	if (change.defaults)
		return lct::reset_to_defaults_request();
	if (change.has_alignment)
		return lct::set_alignment_request(change.alignment);
	// Relies on parse_change(): with no defaults, alignment or coefficients, an accepted change
	// must have a mode.
	if (change.numbers.empty())
		return lct::set_mode_request(change.mode);
	if (!change.has_mode)
		return lct::set_coefficients_request(change.numbers, change.values);
	/* c1 to the highest given, the others as they are now. */
	const uint32_t count = *std::max_element(change.numbers.begin(), change.numbers.end());
	// With manual 0.1, 0.2, 0.3, 0.4 and a change of c3 to -0.08, count is 3 and 0.1, 0.2, -0.08
	// are sent; c4 is not part of the request. A coefficient below the highest that is neither
	// given nor in manual goes out as 0.
	std::vector<double> values(count, 0.0);
	for (uint32_t i = 0; i < count && i < manual.size(); i++)
		values[i] = manual[i];
	// Numbers start at 1 and count is the largest of them, so each index falls inside values.
	for (size_t k = 0; k < change.numbers.size(); k++)
		values[change.numbers[k] - 1] = change.values[k];
	// The flags are enabled and automatic: mode 0 gives false and false, 1 true and false, 2 true
	// and true.
	return lct::set_parameters_request(values, change.mode != 0, change.mode == 2);
}

} /* namespace lcw */
