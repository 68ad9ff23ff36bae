// The JSON forms of actions: the compact writer used for a capture's
// `actions_json` and the strict readers for the organizer's answer and for a
// stored list read back by undo.
//
// An action is an object tagged by "type" (anywhere in the object) or, read
// only, an array whose first element is the tag and whose further elements
// are the kind's fields by position. Errors read from text end with
// " at line L column C"; errors read from a value carry no position.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "shared/base/json.h"

namespace vantu::store {

// ---- Writing ----------------------------------------------------------------

// Appends the action as one compact object: "type" first, then the kind's
// fields in declared order, optional fields written as null or left out as
// each field's rule says. Never fails.
void action_to_json(const Action& action, std::string& out);
// The same object as a value tree, with the same keys and omissions.
json::Value action_to_value(const Action& action);
// Appends "[", the actions separated by ",", then "]"; the empty list is "[]".
void write_actions_json(std::string& out, std::span<const Action> actions);

// ---- Reading ----------------------------------------------------------------

// The kind of a "type" name, or "unknown variant `x`, expected one of ..."
// listing all 31 names in variant order.
std::expected<ActionKind, std::string> action_variant_from_name(std::string_view name);

// One action from a parsed node. Error offsets follow the node's: where a tag
// problem was found, otherwise just past the action; none for a node made
// from a value. For readers of larger documents that hold actions.
json::Result<Action> read_action(const json::Node& node);
// A JSON array of actions, all or nothing: the first unreadable element fails.
json::Result<std::vector<Action>> read_actions(const json::Node& node);
// The same straight from the text, one element parsed and read at a time, so
// the first unreadable element's error wins over any fault after it.
json::Result<std::vector<Action>> read_actions_text(json::Cursor& cursor);

// One action that fills the whole text.
std::expected<Action, std::string> action_from_json(std::string_view text);
// One action from a value tree (a repeated key cannot arise there).
std::expected<Action, std::string> action_from_value(const json::Value& value);

// A stored `actions_json` list: one array, then nothing but white space.
std::expected<std::vector<Action>, std::string> actions_from_json(std::string_view text);
std::expected<std::vector<Action>, std::string> actions_from_value(const json::Value& value);

}  // namespace vantu::store
