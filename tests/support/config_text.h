/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <sstream>
#include <string>
#include <vector>

/*
 * Small edits of a configuration text, line by line, so that a test shows
 * the one key it changes against a known good file.
 */
namespace lc_test {

namespace config_text_detail {

inline std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

inline std::string text_of(const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &line : lines)
		text += line + "\n";
	return text;
}

inline bool is_group(const std::string &line)
{
	return !line.empty() && line.front() == '[';
}

/* [first, last) of the lines of group, header included; first = npos when absent. */
inline void group_range(const std::vector<std::string> &lines, const std::string &group,
			size_t &first, size_t &last)
{
	first = std::string::npos;
	last = lines.size();
	for (size_t i = 0; i < lines.size(); i++) {
		if (first == std::string::npos) {
			if (lines[i] == "[" + group + "]")
				first = i;
		} else if (is_group(lines[i])) {
			last = i;
			return;
		}
	}
}

} /* namespace config_text_detail */

/* Sets group/key to value: replaces the key's line, adds it to the group, or
 * adds the group at the end. */
inline std::string config_set(const std::string &text, const std::string &group,
			      const std::string &key, const std::string &value)
{
	using namespace config_text_detail;
	std::vector<std::string> lines = lines_of(text);
	size_t first, last;
	group_range(lines, group, first, last);
	if (first == std::string::npos) {
		lines.push_back("[" + group + "]");
		lines.push_back(key + "=" + value);
		return text_of(lines);
	}
	for (size_t i = first + 1; i < last; i++) {
		if (lines[i].rfind(key + "=", 0) == 0) {
			lines[i] = key + "=" + value;
			return text_of(lines);
		}
	}
	lines.insert(lines.begin() + static_cast<long>(first) + 1, key + "=" + value);
	return text_of(lines);
}

inline std::string config_remove_key(const std::string &text, const std::string &group,
				     const std::string &key)
{
	using namespace config_text_detail;
	std::vector<std::string> lines = lines_of(text);
	size_t first, last;
	group_range(lines, group, first, last);
	if (first == std::string::npos)
		return text;
	for (size_t i = first + 1; i < last; i++) {
		if (lines[i].rfind(key + "=", 0) == 0) {
			lines.erase(lines.begin() + static_cast<long>(i));
			break;
		}
	}
	return text_of(lines);
}

inline std::string config_remove_group(const std::string &text, const std::string &group)
{
	using namespace config_text_detail;
	std::vector<std::string> lines = lines_of(text);
	size_t first, last;
	group_range(lines, group, first, last);
	if (first == std::string::npos)
		return text;
	lines.erase(lines.begin() + static_cast<long>(first),
		    lines.begin() + static_cast<long>(last));
	return text_of(lines);
}

} /* namespace lc_test */
