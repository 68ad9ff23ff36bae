// The secret redaction every capture's context and every code excerpt goes
// through before it leaves the machine: a 6,000-byte code excerpt and a
// 60,000-byte capture context, each with a few secrets among ordinary text.
#include <benchmark/benchmark.h>

#include <string>

#include "app/model/redact.h"

namespace vantu::redact {
namespace {

// Ordinary lines with a secret every so often, repeated to `bytes`.
std::string sample_text(std::size_t bytes, bool code) {
  const std::string code_lines =
      "fn connect(config: &Config) -> Result<Client, Error> {\n"
      "    let url = format!(\"postgres://app:{}@db.internal:5432/main\", config.password);\n"
      "    // retry the handshake a few times before giving up on the database\n"
      "    for attempt in 0..config.retries { log::debug!(\"attempt {attempt}\"); }\n"
      "    let client = Client::builder().timeout(Duration::from_secs(30)).build()?;\n"
      "API_KEY = \"sk-proj-abcdefghij0123456789abcdefghij\"\n"
      "    Ok(client)\n}\n";
  const std::string context_lines =
      "- [t-0193] Call the dentist about the appointment next week (project Health, due Friday)\n"
      "- [t-0194] Review the quarterly budget draft and send comments to finance\n"
      "Clipboard: Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789\n"
      "- [t-0195] Book train tickets for the conference in March, window seat if possible\n"
      "Transcript: remind me to renew the parking permit before the end of the month\n";
  const std::string& unit = code ? code_lines : context_lines;
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

void BM_RedactCodeExcerpt(benchmark::State& state) {
  const std::string text = sample_text(6'000, true);
  for (auto _ : state) benchmark::DoNotOptimize(redact_secrets(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RedactCodeExcerpt);

void BM_RedactCaptureContext(benchmark::State& state) {
  const std::string text = sample_text(60'000, false);
  for (auto _ : state) benchmark::DoNotOptimize(redact_secrets(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RedactCaptureContext);

}  // namespace
}  // namespace vantu::redact

BENCHMARK_MAIN();
