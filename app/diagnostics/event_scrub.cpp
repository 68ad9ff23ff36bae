#include "app/diagnostics/event_scrub.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/scrub.h"
#include "app/diagnostics/vocabulary.h"

namespace vantu::monitoring {

namespace {

using Vocabulary = std::vector<std::string>;

void copy_members(json::Value& out, const json::Value& in, std::initializer_list<std::string_view> names) {
  if (!in.is_object()) return;
  for (auto name : names) {
    auto it = in.find(name);
    if (it != in.end()) out[std::string(name)] = *it;
  }
}

const json::Value* member(const json::Value& in, std::string_view name) {
  if (!in.is_object()) return nullptr;
  auto it = in.find(name);
  return it == in.end() ? nullptr : &*it;
}

const std::string* text_member(const json::Value& in, std::string_view name) {
  const json::Value* v = member(in, name);
  return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

void scrub_path_member(json::Value& out, const json::Value& in, std::string_view name) {
  if (const std::string* text = text_member(in, name)) out[std::string(name)] = scrub_path(*text);
}

// A stack trace with every frame scrubbed and its other members kept.
json::Value scrub_stacktrace(const json::Value& trace) {
  if (!trace.is_object()) return trace;
  json::Value out = trace;
  if (auto it = out.find("frames"); it != out.end() && it->is_array()) {
    for (auto& frame : *it) frame = scrub_frame(frame);
  }
  return out;
}

void copy_stacktraces(json::Value& out, const json::Value& in) {
  for (std::string_view name : {"stacktrace", "raw_stacktrace"}) {
    if (const json::Value* trace = member(in, name)) out[std::string(name)] = scrub_stacktrace(*trace);
  }
}

// A list interface ({"values": [...]}, or a bare list) with each element mapped.
template <class F>
json::Value map_values(const json::Value& in, F map) {
  const json::Value* values = in.is_array() ? &in : member(in, "values");
  json::Value list = json::Value::array();
  if (values != nullptr && values->is_array()) {
    for (const auto& item : *values) list.push_back(map(item));
  }
  return json::Value{{"values", std::move(list)}};
}

std::optional<std::string> event_message(const json::Value& event) {
  auto read = [](const json::Value* v, std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    if (v == nullptr) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    for (auto key : keys)
      if (const std::string* text = text_member(*v, key)) return *text;
    return std::nullopt;
  };
  if (auto text = read(member(event, "message"), {"formatted", "message"})) return text;
  // The template only: parameters may be the user's own values.
  return read(member(event, "logentry"), {"message", "formatted"});
}

bool is_native_image(std::string_view kind) { return kind == "elf" || kind == "macho" || kind == "pe"; }

json::Value scrub_image(const json::Value& image) {
  if (!image.is_object()) return image;
  json::Value out = image;
  const std::string* kind = text_member(image, "type");
  std::string_view k = kind != nullptr ? std::string_view(*kind) : std::string_view();
  if (k == "apple") {
    scrub_path_member(out, image, "name");
  } else if (k == "symbolic") {
    scrub_path_member(out, image, "name");
    scrub_path_member(out, image, "debug_file");
  } else if (is_native_image(k)) {
    // A native image's files sit under the home folder as often as not.
    scrub_path_member(out, image, "name");
    scrub_path_member(out, image, "code_file");
    scrub_path_member(out, image, "debug_file");
  }
  return out;
}

json::Value scrub_debug_meta(const json::Value& meta) {
  json::Value out = json::Value::object();
  copy_members(out, meta, {"sdk_info"});
  if (const json::Value* images = member(meta, "images"); images != nullptr && images->is_array()) {
    json::Value list = json::Value::array();
    for (const auto& image : *images) list.push_back(scrub_image(image));
    out["images"] = std::move(list);
  }
  return out;
}

}  // namespace

std::optional<json::Value> scrub_event(const json::Value& event) {
  if (!send_enabled.load()) return std::nullopt;
  return scrub_event_with(event, user_vocabulary());
}

json::Value scrub_event_with(const json::Value& event, const Vocabulary& vocabulary) {
  json::Value out = json::Value::object();
  copy_members(out, event, {"event_id", "level", "timestamp", "platform", "release", "dist", "environment", "sdk"});
  out["user"] = json::Value{{"ip_address", "0.0.0.0"}};
  if (const json::Value* fingerprint = member(event, "fingerprint"); fingerprint != nullptr && fingerprint->is_array()) {
    json::Value list = json::Value::array();
    for (const auto& entry : *fingerprint) {
      if (!entry.is_string()) {
        list.push_back(entry);
        continue;
      }
      const auto& text = entry.get_ref<const std::string&>();
      list.push_back(text == "{{ default }}" || text == "{{default}}" ? text : scrub_text(text, vocabulary));
    }
    out["fingerprint"] = std::move(list);
  }
  if (auto message = event_message(event)) {
    std::string scrubbed = scrub_text(*message, vocabulary);
    if (!scrubbed.empty()) out["message"] = std::move(scrubbed);
  }
  if (const json::Value* exception = member(event, "exception"))
    out["exception"] = map_values(*exception, [&](const json::Value& e) { return scrub_exception(e, vocabulary); });
  if (const json::Value* trace = member(event, "stacktrace")) out["stacktrace"] = scrub_stacktrace(*trace);
  if (const json::Value* threads = member(event, "threads"))
    out["threads"] = map_values(*threads, [](const json::Value& t) { return scrub_thread(t); });
  if (const json::Value* tags = member(event, "tags")) out["tags"] = filter_tags(*tags, vocabulary);
  if (const json::Value* contexts = member(event, "contexts"); contexts != nullptr && contexts->is_object()) {
    json::Value kept = json::Value::object();
    for (const auto& [key, context] : contexts->items()) {
      if (auto filtered = filter_context(key, context)) kept[key] = std::move(*filtered);
    }
    out["contexts"] = std::move(kept);
  }
  if (const json::Value* meta = member(event, "debug_meta")) out["debug_meta"] = scrub_debug_meta(*meta);
  return out;
}

std::optional<json::Value> drop_breadcrumb(const json::Value&) { return std::nullopt; }

json::Value scrub_exception(const json::Value& exception, const Vocabulary& vocabulary) {
  json::Value out = json::Value::object();
  if (const std::string* type = text_member(exception, "type")) out["type"] = scrub_text(*type, vocabulary);
  if (const std::string* value = text_member(exception, "value")) {
    std::string scrubbed = scrub_text(*value, vocabulary);
    if (!scrubbed.empty()) out["value"] = std::move(scrubbed);
  }
  copy_members(out, exception, {"module"});
  copy_stacktraces(out, exception);
  copy_members(out, exception, {"thread_id"});
  if (const json::Value* mechanism = member(exception, "mechanism"); mechanism != nullptr && mechanism->is_object()) {
    json::Value kept = json::Value::object();
    copy_members(kept, *mechanism, {"type", "handled", "synthetic", "meta"});
    out["mechanism"] = std::move(kept);
  }
  return out;
}

json::Value scrub_frame(const json::Value& frame) {
  json::Value out = json::Value::object();
  if (!frame.is_object()) return out;
  for (std::string_view name : {"filename", "abs_path", "package"}) scrub_path_member(out, frame, name);
  copy_members(out, frame, {"function", "symbol", "module", "lineno", "colno", "in_app", "image_addr",
                            "instruction_addr", "symbol_addr", "addr_mode"});
  return out;
}

json::Value scrub_thread(const json::Value& thread) {
  json::Value out = json::Value::object();
  copy_members(out, thread, {"id", "name", "crashed", "current"});
  copy_stacktraces(out, thread);
  return out;
}

std::optional<json::Value> filter_context(const std::string& key, const json::Value& context) {
  if (!context.is_object()) return std::nullopt;
  // A context without a kind has the kind its key names.
  const std::string* type = text_member(context, "type");
  const std::string kind = type != nullptr ? *type : key;
  if (kind != key) return std::nullopt;
  json::Value out{{"type", kind}};
  if (kind == "device") {
    copy_members(out, context, {"family", "model", "model_id", "arch", "memory_size", "simulator"});
  } else if (kind == "os") {
    copy_members(out, context, {"name", "version", "build", "kernel_version"});
  } else if (kind == "runtime") {
    copy_members(out, context, {"name", "version", "channel"});
  } else if (kind == "trace") {
    out = context;
    out.erase("description");
    out.erase("data");
  } else {
    return std::nullopt;
  }
  return out;
}

json::Value filter_tags(const json::Value& tags, const Vocabulary& vocabulary) {
  json::Value out = json::Value::object();
  if (!tags.is_object()) return out;
  for (const auto& [key, value] : tags.items()) {
    if (key != "sentry_test" && key != "surface") continue;
    out[key] = value.is_string() ? scrub_text(value.get_ref<const std::string&>(), vocabulary) : std::string();
  }
  return out;
}

}  // namespace vantu::monitoring
