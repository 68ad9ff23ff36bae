// The checks the sync service's answers pass before anything of them is
// applied: an operation's wire limits, a transcript-history page, push
// acknowledgment and deletion answer against the request they answer, and a
// learned-spelling page and acknowledgment. The first byte picks the answer.
// Every refusal is the checks' own kind and has its sentence, and what a page
// check accepts moves the cursor to exactly its last record.
#include "fuzz/fuzz.h"
#include "shared/capture_checks.h"
#include "shared/capture_records.h"
#include "shared/spelling_answers.h"
#include "shared/spelling_records.h"
#include "shared/sync_types.h"

using namespace vantu;

namespace {

constexpr std::string_view kUser = "u1";
constexpr std::uint64_t kCursor = 3;

// The pending change an acknowledgment must answer.
const captures::Mutation& pending_mutation() {
  static const captures::Mutation mutation = [] {
    captures::Body body;
    body.transcript = "buy milk";
    body.created_at = "2024-05-01T09:30:00Z";
    body.platform = "linux";
    body.input_kind = "voice";
    return captures::Mutation{"op1", {captures::Change{"c1", 1, body}}};
  }();
  return mutation;
}

void check_capture(const captures::Check& check) {
  if (!check) fuzz::require(check.error().code == "invalid" && !check.error().message.empty());
}

void check_spelling(const spellings::Check& check) {
  if (!check) fuzz::require(!check.error().code.empty() && !check.error().message.empty());
}

void check_limits(const sync_types::StoredOp& op) {
  auto limits = sync_types::check_wire_limits(op);
  if (!limits) fuzz::require(!sync_types::describe_op_error(limits.error()).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      if (auto op = sync_types::stored_op_from_json(text)) check_limits(*op);
      break;
    case 1:
      if (auto page = sync_types::pull_result_from_json(text)) {
        for (const auto& op : page->ops) check_limits(op);
      }
      break;
    case 2:
      if (auto page = captures::pull_result_from_json(text)) {
        auto checked = captures::validate_pull_page(*page, kUser, kCursor);
        check_capture(checked);
        if (checked) {
          fuzz::require(page->cursor == (page->captures.empty() ? kCursor : page->captures.back().seq));
        }
      }
      break;
    case 3:
      if (auto answer = captures::push_result_from_json(text)) {
        check_capture(captures::validate_acknowledgment(*answer, kUser, pending_mutation()));
      }
      break;
    case 4:
      if (auto answer = captures::delete_result_from_json(text)) {
        const captures::DeleteRequest request{"op1", "c1"};
        auto checked = captures::check_delete_result(*answer, kUser, request);
        check_capture(checked);
        if (checked) fuzz::require(answer->id == request.id);
      }
      if (auto mutation = captures::mutation_from_json(text)) check_capture(captures::validate_mutation(*mutation));
      break;
    case 5:
      if (auto record = captures::record_from_json(text)) check_capture(captures::validate_record(*record));
      if (auto body = captures::body_from_json(text)) check_capture(captures::validate_body(*body));
      break;
    case 6:
      if (auto page = spellings::pull_result_from_json(text)) {
        auto checked = spellings::validate_pull_page(*page, kUser, kCursor);
        check_spelling(checked);
        if (checked) {
          fuzz::require(page->cursor == (page->spellings.empty() ? kCursor : page->spellings.back().seq));
        }
      }
      break;
    default:
      if (auto answer = spellings::push_result_from_json(text)) {
        const spellings::SpellingOperation forget{"o1", spellings::spelling_id("kubernetis", "Kubernetes"), {}};
        check_spelling(spellings::validate_push_result(*answer, kUser, forget));
      }
      break;
  }
  return 0;
}
