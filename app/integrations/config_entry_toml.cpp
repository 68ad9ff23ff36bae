// The TOML side of the entry: toml11 reads the document (validity, what
// `mcp_servers` is); the edit itself is our own cut and insert of whole
// items (toml_layout.h), checked by reading the result again.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <toml.hpp>

#include "app/integrations/config_entry.h"
#include "app/integrations/toml_layout.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {
namespace {

namespace layout = toml_layout;
using KeyPath = std::vector<std::string>;

// One text for a failed scan, a failed inline edit and a failed re-read; the caller gets no edited
// text in any of these cases.
constexpr std::string_view kRefused =
    "could not edit this TOML config without changing more than the vantu entry, so it was left as it was";

std::expected<toml::value, std::string> read_toml(std::string_view text) {
  // toml11 reads past its buffer on a string holding invalid UTF-8, so
  // such text never reaches it.
  if (!unicode::is_valid_utf8(text)) return std::unexpected(std::string("the text is not valid UTF-8"));
  // toml11 reports a syntax error by throwing; here it becomes a plain error text, so callers deal
  // with a result and not with exceptions.
  try {
    std::istringstream in{std::string(text)};
    return toml::parse(in, "config.toml");
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Null means either no such key or no table at all, so callers need not test the type first. The
// pointer leads into `table` and is valid as long as that lives.
const toml::value* member(const toml::value& table, const std::string& key) {
  if (!table.is_table()) return nullptr;
  const auto& t = table.as_table();
  auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// Compares the data of two values, whatever their spelling in the text. The types must match, so 1
// and 1.0 differ. Arrays are compared in order, tables by key whatever the order.
bool same_value(const toml::value& a, const toml::value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::boolean: return a.as_boolean() == b.as_boolean();
    case toml::value_t::integer: return a.as_integer() == b.as_integer();
    case toml::value_t::floating: {
      double x = a.as_floating(), y = b.as_floating();
      // NaN is unequal to itself, so without the first test a document holding `nan` would fail
      // its re-read after any edit. The sign bit tells 0.0 from -0.0, which == does not.
      return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    // The string's content counts, not whether it was written as a basic or a literal string.
    case toml::value_t::string: return a.as_string().str == b.as_string().str;
    case toml::value_t::offset_datetime: return a.as_offset_datetime() == b.as_offset_datetime();
    case toml::value_t::local_datetime: return a.as_local_datetime() == b.as_local_datetime();
    case toml::value_t::local_date: return a.as_local_date() == b.as_local_date();
    case toml::value_t::local_time: return a.as_local_time() == b.as_local_time();
    case toml::value_t::array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_value(x[i], y[i])) return false;
      }
      return true;
    }
    case toml::value_t::table: {
      const auto& x = a.as_table();
      const auto& y = b.as_table();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        auto it = y.find(k);
        if (it == y.end() || !same_value(v, it->second)) return false;
      }
      return true;
    }
    default: return true;
  }
}

// Whether `after` is `before` with only `mcp_servers`.`vantu` changed: gone
// (no `command`), or the entry for `command`. An absent `mcp_servers` and an
// empty one count as the same, as an emptied table has no line of its own.
bool only_entry_changed(const toml::value& before, const toml::value& after, const std::optional<std::string>& command) {
  if (!before.is_table() || !after.is_table()) return false;
  // Bit 1 marks a key of the old document and bit 2 one of the new, so 3 means both: a key lost by
  // the edit is left with 1, one that appeared has 2.
  std::map<std::string, int> keys;
  for (const auto& [k, v] : before.as_table()) keys[k] |= 1;
  for (const auto& [k, v] : after.as_table()) keys[k] |= 2;
  for (const auto& [k, sides] : keys) {
    if (k == "mcp_servers") continue;
    // The test of `sides` comes first, so both lookups find their key and the pointers can be
    // followed.
    if (sides != 3 || !same_value(*member(before, k), *member(after, k))) return false;
  }
  const toml::value empty(toml::table{});  // braces would make an array
  const toml::value* old_servers = member(before, "mcp_servers");
  const toml::value* new_servers = member(after, "mcp_servers");
  if (!old_servers) old_servers = &empty;
  if (!new_servers) new_servers = &empty;
  if (!old_servers->is_table() || !new_servers->is_table()) return false;
  std::map<std::string, int> servers;
  for (const auto& [k, v] : old_servers->as_table()) servers[k] |= 1;
  for (const auto& [k, v] : new_servers->as_table()) servers[k] |= 2;
  for (const auto& [k, sides] : servers) {
    if (k == "vantu") continue;
    if (sides != 3 || !same_value(*member(*old_servers, k), *member(*new_servers, k))) return false;
  }
  const toml::value* entry = member(*new_servers, "vantu");
  // For a removal, `vantu` must be gone altogether.
  if (!command) return entry == nullptr;
  // A size of two, with both names checked below, leaves no room for a leftover such as an old
  // `env`.
  if (!entry || !entry->is_table() || entry->as_table().size() != 2) return false;
  const toml::value* cmd = member(*entry, "command");
  const toml::value* args = member(*entry, "args");
  return cmd && cmd->is_string() && cmd->as_string().str == *command && args && args->is_array() &&
         args->as_array().empty();
}

// Compares whole key parts, so `mcp_servers.vantux` is not under `mcp_servers.vantu`; a path
// counts as its own prefix. The size test keeps std::equal from reading past a shorter path.
bool starts_with(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

const KeyPath kServers{"mcp_servers"};
const KeyPath kEntry{"mcp_servers", "vantu"};

// The scanned text with the edit's cuts, insertions and rewritten items.
struct Edit {
  // A view of the caller's text, which must outlive the Edit, as render copies from it.
  std::string_view text;
  std::vector<layout::Item> items;
  std::vector<KeyPath> full_keys;     // a pair's table path and key; a header's path
  std::vector<std::size_t> prefixes;  // per header: the first blank or comment line right above it
  std::vector<bool> cut;
  std::vector<std::string> before;  // inserted in front of each item; the last one at the end
  // By item index: what render writes instead of the item's source bytes. A cut item is left out
  // even if it stands here.
  std::map<std::size_t, std::string> rewritten;

  // Scans the text and fills the lists that run parallel to `items`. Nothing is cut or inserted
  // yet, so rendering at this point gives the text back.
  static std::expected<Edit, std::string> of(std::string_view text) {
    auto items = layout::scan(text);
    if (!items) return std::unexpected(items.error());
    Edit e;
    e.text = text;
    e.items = std::move(*items);
    // The path of the latest header, empty before the first one, so root pairs are known by their
    // own key alone.
    KeyPath table;
    for (std::size_t i = 0; i < e.items.size(); ++i) {
      const auto& item = e.items[i];
      std::size_t prefix = i;
      if (item.kind == layout::Kind::Table || item.kind == layout::Kind::ArrayTable) {
        table = item.key;
        e.full_keys.push_back(item.key);
        // Blank and comment lines right above a header belong to it, so they go or stay with it
        // and not with the table before.
        while (prefix > 0 && (e.items[prefix - 1].kind == layout::Kind::Blank ||
                              e.items[prefix - 1].kind == layout::Kind::Comment)) {
          --prefix;
        }
      } else if (item.kind == layout::Kind::KeyValue) {
        // Under `[mcp_servers]`, the pair `vantu.command = "x"` becomes mcp_servers, vantu,
        // command, the same path it would have under `[mcp_servers.vantu]`.
        KeyPath full = table;
        full.insert(full.end(), item.key.begin(), item.key.end());
        e.full_keys.push_back(std::move(full));
      } else {
        // Keeps the list in step with `items`; for blank and comment lines the path is just that
        // of the table around them.
        e.full_keys.push_back(table);
      }
      e.prefixes.push_back(prefix);
    }
    e.cut.assign(e.items.size(), false);
    // One slot more than there are items, so that text can also go behind the last one.
    e.before.assign(e.items.size() + 1, {});
    return e;
  }

  bool is_header(std::size_t i) const {
    return items[i].kind == layout::Kind::Table || items[i].kind == layout::Kind::ArrayTable;
  }
  // Where the lines of header `h`'s table end: at the next header's prefix,
  // or after its last pair when it is the last table.
  std::size_t content_end(std::size_t h) const {
    // For the items `[a]`, `x = 1`, a blank line, `# b` and `[b]`, the prefix of `[b]` is item 2,
    // so the table `[a]` ends at 2 and the comment stays with `[b]`.
    for (std::size_t i = h + 1; i < items.size(); ++i) {
      if (is_header(i)) return prefixes[i];
    }
    // No header follows, so blank and comment lines after the last pair are left out: they may be
    // about the whole text. With no pair at all the table ends right after its header.
    std::size_t end = h + 1;
    for (std::size_t i = h + 1; i < items.size(); ++i) {
      if (items[i].kind == layout::Kind::KeyValue) end = i + 1;
    }
    return end;
  }
  // Marks `from` up to but not including `to`; an empty range marks nothing.
  void cut_range(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) cut[i] = true;
  }
  // Cuts every header below `mcp_servers`.`vantu` with its prefix and lines
  // (but keeps `keep`'s prefix and header line), and every pair under it.
  void cut_entry(std::optional<std::size_t> keep) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (is_header(i) && starts_with(full_keys[i], kEntry)) {
        if (keep && *keep == i) {
          // The header line stays with its own trailing comment and the comments above it; what
          // stands inside the table goes.
          cut_range(i + 1, content_end(i));
        } else {
          cut_range(prefixes[i], content_end(i));
        }
      } else if (items[i].kind == layout::Kind::KeyValue && starts_with(full_keys[i], kEntry)) {
        // Catches dotted pairs outside the entry's own table, at the root or under
        // `[mcp_servers]`.
        cut[i] = true;
      }
    }
  }
  // Finds the exact header `[mcp_servers.vantu]`. A sub-table such as `[mcp_servers.vantu.env]` or
  // an array of tables does not count, since the entry's lines could not be put under it.
  std::optional<std::size_t> entry_header() const {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind == layout::Kind::Table && full_keys[i] == kEntry) return i;
    }
    return std::nullopt;
  }
  // The root pair `mcp_servers = { ... }`, when the table is written inline.
  std::optional<std::size_t> inline_servers() const {
    // Stops at the first header, as pairs after it belong to that table and no longer to the root.
    for (std::size_t i = 0; i < items.size() && !is_header(i); ++i) {
      if (items[i].kind == layout::Kind::KeyValue && full_keys[i] == kServers &&
          text[items[i].value_begin] == '{') {
        return i;
      }
    }
    return std::nullopt;
  }

  std::string render() const {
    // Whatever stands before the first item is copied too, and with no items that is the whole
    // text.
    std::string out(text.substr(0, items.empty() ? text.size() : items.front().begin));
    auto insert = [&out](const std::string& s) {
      if (s.empty()) return;
      // Inserted text must start on its own line, so a missing line feed is added: after "a = 1"
      // without one, a header would otherwise land on the same line.
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += s;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Comes before the test for a cut item on purpose: a merge puts the new entry in front of
      // the old lines it has just cut.
      insert(before[i]);
      if (cut[i]) continue;
      if (auto r = rewritten.find(i); r != rewritten.end()) {
        out += r->second;
      } else {
        out += text.substr(items[i].begin, items[i].end - items[i].begin);
      }
    }
    insert(before.back());
    return out;
  }
};

std::string entry_lines(const std::string& command) {
  // basic_string quotes and escapes the path; the final line feed lets the next item follow
  // directly.
  return fmt::format("command = {}\nargs = []\n", layout::basic_string(command));
}
std::string inline_entry(const std::string& command) {
  // The doubled braces are fmt's way of writing a single one.
  return fmt::format("{{ command = {}, args = [] }}", layout::basic_string(command));
}

// The pair `mcp_servers = { ... }` at `i` rewritten: its `vantu` members
// cut and, with `command`, the entry put in (in place of a lone `vantu`).
std::expected<std::string, std::string> edit_inline(const Edit& e, std::size_t i, const std::optional<std::string>& command) {
  const auto& item = e.items[i];
  auto members = layout::inline_members(e.text, item.value_begin);
  if (!members) return std::unexpected(members.error());
  const auto& m = *members;
  std::string_view text = e.text;
  std::vector<bool> drop(m.size());
  std::optional<std::size_t> in_place;
  // Looks at the first key part, so both `vantu = {...}` and `vantu.command = "x"` are dropped.
  for (std::size_t k = 0; k < m.size(); ++k) drop[k] = !m[k].key.empty() && m[k].key[0] == "vantu";
  // Swapping the value works just for one plain `vantu` key. A dotted member holds a part of the
  // entry, and of several members one swap would leave the others, so those are cut and the entry
  // is added anew.
  if (command && std::count(drop.begin(), drop.end(), true) == 1) {
    for (std::size_t k = 0; k < m.size(); ++k) {
      if (drop[k] && m[k].key == KeyPath{"vantu"}) in_place = k;
    }
  }
  // Byte ranges to cut, so that the separators left behind stay well formed.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  // Text to put in, with the byte offset in the document where it goes.
  std::vector<std::pair<std::size_t, std::string>> puts;
  bool any_kept = false;
  for (std::size_t k = 0; k < m.size(); ++k) any_kept |= !drop[k] || in_place == k;
  if (in_place) {
    cuts.emplace_back(m[*in_place].value_begin, m[*in_place].value_end);
    puts.emplace_back(m[*in_place].value_begin, inline_entry(*command));
  } else if (!any_kept && !m.empty()) {
    // All members go, so no separator has to be kept; the spaces next to the braces stay.
    cuts.emplace_back(m.front().key_begin, m.back().value_end);
  } else {
    for (std::size_t k = 0; k < m.size();) {
      if (!drop[k]) {
        ++k;
        continue;
      }
      // Neighbouring dropped members are cut as one run, from k to j, so that their ranges cannot
      // overlap.
      std::size_t j = k;
      while (j + 1 < m.size() && drop[j + 1]) ++j;
      if (j + 1 < m.size()) {
        // A kept member follows, so the run takes the comma behind it: `a = 1, vantu = {}, b = 2`
        // becomes `a = 1, b = 2`.
        cuts.emplace_back(m[k].key_begin, m[j + 1].key_begin);
      } else {
        // The run reaches the end, so it takes the comma in front. Member k - 1 exists, because
        // some member is kept and none of those comes after the run.
        cuts.emplace_back(m[k - 1].value_end, m[j].value_end);
      }
      k = j + 1;
    }
  }
  if (command && !in_place) {
    std::size_t last_kept = m.size();
    for (std::size_t k = 0; k < m.size(); ++k) {
      if (!drop[k]) last_kept = k;
    }
    std::string member = "vantu = " + inline_entry(*command);
    if (last_kept < m.size()) {
      // If the dropped run starts right here, its cut has this same offset; the loop below writes
      // the new text before it skips the old.
      puts.emplace_back(m[last_kept].value_end, ", " + member);
    } else {
      // Nothing left between the braces: the table is written anew.
      cuts.assign({{item.value_begin, item.value_end}});
      puts.assign({{item.value_begin, "{ " + member + " }"}});
    }
  }
  std::string out;
  // Walks the item byte by byte, writing puts, skipping cuts and copying the rest, so spacing and
  // a trailing comment inside the item come through as they were.
  std::size_t at = item.begin;
  // The loop takes the cuts from front to back, so they must be in order.
  std::sort(cuts.begin(), cuts.end());
  std::size_t c = 0, p = 0;
  while (at < item.end) {
    while (p < puts.size() && puts[p].first == at) out += puts[p++].second;
    if (c < cuts.size() && cuts[c].first == at) {
      at = std::max(at, cuts[c++].second);
      continue;
    }
    out += text[at++];
  }
  while (p < puts.size()) out += puts[p++].second;
  return out;
}

// Reads the edited text back: it must say what the old one said, with only
// the entry changed.
std::expected<std::string, std::string> checked(const toml::value& before, std::string edited,
                                                const std::optional<std::string>& command) {
  // A result that no longer parses is refused just like one that says something else. The check
  // compares values, not comments or spacing; keeping those is up to the cuts.
  auto after = read_toml(edited);
  if (!after || !only_entry_changed(before, *after, command)) return std::unexpected(std::string(kRefused));
  return edited;
}

}  // namespace

bool toml_entry_present(std::string_view text) {
  auto document = read_toml(text);
  if (!document) return false;
  const toml::value* servers = member(*document, "mcp_servers");
  // `member` gives null for anything but a table, so `[[mcp_servers]]` holding `vantu` counts as
  // not present.
  return servers && member(*servers, "vantu") != nullptr;
}

std::expected<std::string, std::string> merge_toml_entry(std::string_view text, const std::filesystem::path& program) {
  auto document = read_toml(text);
  if (!document) return std::unexpected(fmt::format("existing config is not valid TOML: {}", document.error()));
  const toml::value* servers = member(*document, "mcp_servers");
  // An absent `mcp_servers` is fine here, as the new table's header creates it.
  if (servers && !servers->is_table()) return std::unexpected(std::string("\"mcp_servers\" exists but is not a table"));
  const std::string command = program.string();
  auto edit = Edit::of(text);
  if (!edit) return std::unexpected(std::string(kRefused));
  Edit& e = *edit;

  // Must be tried before any header is added: TOML does not let a header extend an inline table,
  // so the entry has to go between its braces.
  if (auto i = e.inline_servers()) {
    auto line = edit_inline(e, *i, command);
    if (!line) return std::unexpected(std::string(kRefused));
    e.rewritten[*i] = std::move(*line);
    return checked(*document, e.render(), command);
  }
  auto header = e.entry_header();
  // Without a kept header every part of the old entry goes, dotted pairs and sub-tables included;
  // with one, its line and the comments above it stay.
  e.cut_entry(header);
  if (header) {
    // The slot exists even when the header is the last item. The item behind it may be cut, yet
    // render still writes what is put in front of it.
    e.before[*header + 1] = entry_lines(command);
    return checked(*document, e.render(), command);
  }
  // A new table: after the last table of `mcp_servers`, else at the end.
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < e.items.size(); ++i) {
    // Runs to the end without stopping, so the last match counts. Sub-tables such as
    // `[mcp_servers.a.env]` match too, and headers just cut are passed over.
    if (e.is_header(i) && !e.cut[i] && starts_with(e.full_keys[i], kServers)) last = i;
  }
  std::string block = "[mcp_servers.vantu]\n" + entry_lines(command);
  if (last) {
    // May equal the item count, which is the slot at the end of the text.
    std::size_t at = e.content_end(*last);
    // Tests for the end first, so no item past the last is read. A blank line already there
    // separates the new table from what follows; without one, the block brings its own.
    bool blank_follows = at == e.items.size() || e.items[at].kind == layout::Kind::Blank;
    e.before[at] = "\n" + block + (blank_follows ? "" : "\n");
  } else {
    // True for a text without items and for one whose items were all part of the old entry;
    // neither needs a blank line first.
    bool empty = true;
    for (std::size_t i = 0; i < e.items.size(); ++i) empty &= e.cut[i];
    e.before.back() = (empty ? "" : "\n") + block;
  }
  return checked(*document, e.render(), command);
}

std::expected<std::string, std::string> remove_toml_entry(std::string_view text) {
  auto document = read_toml(text);
  if (!document) return std::unexpected(fmt::format("existing config is not valid TOML: {}", document.error()));
  const toml::value* servers = member(*document, "mcp_servers");
  // With nothing to remove, the text comes back byte for byte, without being scanned or rendered.
  if (!servers || !servers->is_table() || !member(*servers, "vantu")) return std::string(text);
  auto edit = Edit::of(text);
  if (!edit) return std::unexpected(std::string(kRefused));
  Edit& e = *edit;

  if (auto i = e.inline_servers()) {
    auto line = edit_inline(e, *i, std::nullopt);
    if (!line) return std::unexpected(std::string(kRefused));
    e.rewritten[*i] = std::move(*line);
  }
  // The comment lines above the entry's own header outlive it.
  std::string orphans;
  if (auto header = e.entry_header()) {
    std::vector<std::string> kept;
    // The prefix is cut along with the header further down, so its comment lines are copied out
    // here.
    for (std::size_t i = e.prefixes[*header]; i < *header; ++i) {
      std::string_view line = text.substr(e.items[i].begin, e.items[i].end - e.items[i].begin);
      // The line ending is taken off, line feed first and then carriage return, and a plain line
      // feed is put back below. The indentation stays.
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      std::size_t first = line.find_first_not_of(" \t");
      // Blank lines are left behind: `  # mine`, a blank line and `# too` come out as two lines.
      if (first != std::string_view::npos && line[first] == '#') kept.emplace_back(line);
    }
    for (const auto& line : kept) orphans += line + "\n";
  }
  e.cut_entry(std::nullopt);

  // With no comments to save there is nothing to place, and the text gets no extra line at the
  // end.
  bool placed = orphans.empty();
  if (!placed) {
    // The first entry of `mcp_servers` still there, in the order written.
    std::optional<std::string> first;
    for (std::size_t i = 0; i < e.items.size() && !first; ++i) {
      if (e.cut[i]) continue;
      const KeyPath& key = e.full_keys[i];
      bool defines = e.is_header(i) || e.items[i].kind == layout::Kind::KeyValue;
      // The header `[mcp_servers]` alone names no entry and is passed over; a pair `a = {...}`
      // below it or a header `[mcp_servers.a.env]` gives `a`.
      if (defines && key.size() >= 2 && key[0] == "mcp_servers") first = key[1];
      if (defines && key == kServers && e.items[i].kind == layout::Kind::KeyValue) first = std::string();  // inline
    }
    if (first && !first->empty()) {
      for (std::size_t i = 0; i < e.items.size(); ++i) {
        // Needs the exact header of that entry. If `a` is written as a pair or has sub-tables
        // alone, none matches and the comments go to the end.
        if (!e.cut[i] && e.items[i].kind == layout::Kind::Table && e.full_keys[i] == KeyPath{"mcp_servers", *first}) {
          // Goes in front of the comments that stand above that table, so the moved lines do not
          // come between them and their header.
          e.before[e.prefixes[i]] = "\n" + orphans + e.before[e.prefixes[i]];
          placed = true;
          break;
        }
      }
    }
  }
  std::string out = e.render();
  if (!placed) {
    // The last line left may lack its line feed, and a comment must not be joined to it.
    if (!out.ends_with('\n')) out += '\n';
    out += orphans;
  }
  // Passing no command makes the check demand that the entry is gone and the other values are
  // unchanged.
  return checked(*document, std::move(out), std::nullopt);
}

}  // namespace vantu::mcp_install
