/*
 * Checks the speech-to-text code at two levels. The fixture tests send a small WAV through
 * transcribe to a fake gateway, then compare the request it recorded and the text or error that
 * came back. The plain tests call the answer readers, text cleaning, hint and form builders
 * directly, with no HTTP. An answer has to be scripted before the call that will receive it, and
 * the recent-text list is shared state, so the fixture resets it around its tests.
 */
#include "app/voice/stt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostics/crash_state.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "shared/base/base64.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::stt {
namespace stt_test {

using testing::FakeModelGateway;
using Part = FakeModelGateway::FormPart;

// The lengths are explicit because the bytes contain NULs, where a plain C string would end. The
// last bytes include CR LF and two hyphens, which is how a form delimiter starts, so the upload
// has to carry them through unchanged.
const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string("\0\x01\xff\r\n--", 7);
// Names are trimmed, and the first spelling wins among those differing only in ASCII case: " Acme
// " gives Acme and ACME is dropped. The two Zoë spellings both stay, because their last letters
// differ outside ASCII.
const std::vector<std::string> kVocabulary = {" Acme ", "ACME", "acme corp", "Zo\xc3\xab", "ZO\xc3\x8b"};
const std::string kHint = "Names that may appear (use these exact spellings): Acme, acme corp, Zo\xc3\xab, ZO\xc3\x8b.";

// The own-key route to a fake gateway, with the recent-transcript list on
// and empty.
struct Transcribe : ::testing::Test {
  FakeModelGateway gateway;
  // Members are built in declaration order, so the gateway has to stay above this line for its
  // address to exist here.
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  net::AiRoute route{net::AiRoute::OwnKey{"sk-test"}};

  void SetUp() override {
    monitoring::stop_crash_reports();
    // This flag outlives a single test. With it off, an empty list would prove nothing about what
    // gets remembered.
    monitoring::remember_enabled = true;
  }
  void TearDown() override { monitoring::stop_crash_reports(); }

  std::expected<SttResult, std::string> run(std::string_view model, FakeModelGateway::Answer answer,
                                            const std::vector<std::string>& vocabulary = {}) {
    gateway.script(std::move(answer));
    return transcribe(kWav, client, route, model, vocabulary);
  }
};

TEST_F(Transcribe, ModelIdAloneChoosesTheEndpoint) {
  const struct {
    std::string_view model;
    std::string_view path;
  } kCases[] = {{"openai/whisper-1", "/audio/transcriptions"},
                {"Deepgram/Nova-3", "/audio/transcriptions"},
                {"acme/my-STT", "/audio/transcriptions"},
                {"google/gemini-3.1-flash-lite", "/chat/completions"}};
  for (const auto& c : kCases) {
    // One answer is scripted in each endpoint's format and the result is discarded, since this
    // test is about where the request goes. The mixed-case ids show that letter case in the model
    // name does not matter.
    gateway.script({.body = R"({"text":"x"})"});
    gateway.script({.body = FakeModelGateway::chat_answer("x")});
    (void)transcribe(kWav, client, route, c.model, {});
    auto sent = gateway.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, c.path) << c.model;
    EXPECT_EQ(sent.back().header("authorization"), "Bearer sk-test");
    EXPECT_EQ(is_transcription_model(c.model), c.path == "/audio/transcriptions") << c.model;
  }
}

TEST_F(Transcribe, UploadSendsFileModelAndHintPartsInOrder) {
  auto result = run("openai/whisper-1", {.body = R"({"text":" hi "})"}, kVocabulary);
  ASSERT_TRUE(result) << result.error();
  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  // Comparing whole vectors pins the order and number of parts as well as their bytes.
  EXPECT_EQ(sent[0].parts, (std::vector<Part>{{"file", "audio.wav", "audio/wav", kWav},
                                              {"model", "", "", "openai/whisper-1"},
                                              {"prompt", "", "", kHint}}));

  // Blank names only: no prompt part at all.
  ASSERT_TRUE(run("openai/whisper-1", {.body = R"({"text":""})"}, {"  ", "\t"}));
  // The file and model parts remain. The empty transcript just returned still counts as a success.
  EXPECT_EQ(gateway.requests().back().parts.size(), 2u);
}

TEST_F(Transcribe, ChatFormCarriesTheAudioInlineWithTheInstruction) {
  auto result = run("google/gemini-3.1-flash-lite", {.body = FakeModelGateway::chat_answer("hi")}, kVocabulary);
  ASSERT_TRUE(result) << result.error();
  const auto sent = gateway.requests().back();
  EXPECT_EQ(sent.header("content-type"), "application/json");
  const std::string prompt = std::string(kInstruction) + " " + kHint;
  // The body is compared as text, so key order and the form 0.0 matter too. The prompt is spliced
  // in unescaped, which works only while the instruction has no character that JSON must escape.
  const std::string expected = R"({"model":"google/gemini-3.1-flash-lite","messages":[{"role":"user","content":[)"
                               R"({"type":"text","text":")" +
                               prompt + R"("},{"type":"input_audio","input_audio":{"data":")" +
                               base64::encode(kWav) +
                               R"(","format":"wav"}}]}],"temperature":0.0,"max_tokens":1500,"usage":{"include":true}})";
  EXPECT_EQ(sent.body, expected);

  ASSERT_TRUE(run("google/gemini-3.1-flash-lite", {.body = FakeModelGateway::chat_answer("hi")}, {" "}));
  auto body = json::parse(gateway.requests().back().body).value();
  // With only blank names the instruction stands alone, without the joining space.
  EXPECT_EQ(body["messages"][0]["content"][0]["text"], std::string(kInstruction));
}

TEST_F(Transcribe, FailuresCarryTheWholeBodyAndNothingIsRemembered) {
  // Long enough to reveal any shortening of the body in the error.
  const std::string html = "<html><body>" + std::string(400, 'x') + "</body></html>";
  auto failed = run("openai/whisper-1", {.status = 500, .headers = {{"Content-Type", "text/html"}}, .body = html});
  EXPECT_EQ(failed.error(), "stt http 500 Internal Server Error: " + html);
  failed = run("google/gemini-3.1-flash-lite", {.status = 599, .body = "busy"});
  // 599 has no standard reason phrase, so a placeholder takes its place.
  EXPECT_EQ(failed.error(), "stt http 599 <unknown status code>: busy");
  EXPECT_TRUE(monitoring::recent_texts().empty());
}

TEST_F(Transcribe, AnswerOverTheCapFailsAsABodyFault) {
  // One byte over the limit, which the message pins at 16 * 1024 * 1024. The spaces are not JSON
  // either, so the "stt body" prefix shows that the size check comes before parsing.
  auto failed = run("openai/whisper-1", {.body = std::string(kMaxAnswerBytes + 1, ' ')});
  EXPECT_EQ(failed.error(), "stt body: the answer is larger than 16777216 bytes");
}

TEST_F(Transcribe, UnreachableGatewayFailsTheRequest) {
  // Overrides the fixture's address until the test ends. The route and client already exist, so
  // this relies on the address being read when the call is made.
  vantu::testing::ScopedEnv closed{"VANTU_OPENROUTER_URL", "http://127.0.0.1:1"};
  auto failed = transcribe(kWav, client, route, "openai/whisper-1", {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("stt request: ")) << failed.error();
}

TEST_F(Transcribe, SuccessOffersTheTextToTheScrubbing) {
  ASSERT_TRUE(run("openai/whisper-1", {.body = R"({"text":"  buy milk  "})"}));
  ASSERT_TRUE(run("google/gemini-3.1-flash-lite", {.body = FakeModelGateway::chat_answer("ok")}));
  // The text is stored trimmed. Success alone does not earn a place: "ok" was transcribed but is
  // not listed.
  EXPECT_EQ(monitoring::recent_texts(), std::vector<std::string>{"buy milk"});
}

TEST(SttAnswer, TranscriptionAnswersAreReadStrictly) {
  const auto now = std::chrono::steady_clock::now();
  // A null or empty usage counts as absent, and unknown fields and trailing whitespace are
  // accepted. A repeated text field, a cost given as a string, or other trailing characters fail
  // the whole answer. Spaces around the text survive this reader.
  const struct {
    std::string_view body;
    std::optional<SttResult> result;
    std::string_view error_start;
  } kCases[] = {
      {R"({"text":" hi "})", SttResult{" hi ", std::nullopt, std::nullopt}, ""},
      {R"({"text":" hi ","usage":null})", SttResult{" hi ", std::nullopt, std::nullopt}, ""},
      {R"({"text":" hi ","usage":{"seconds":3,"cost":0.0004}})", SttResult{" hi ", 3.0, 0.0004}, ""},
      {"{\"text\":\"a\",\"usage\":{},\"other\":[1]} \r\n\t", SttResult{"a", std::nullopt, std::nullopt}, ""},
      {R"({"usage":null})", std::nullopt, "stt parse: missing field `text`"},
      {R"({"text":"a","text":"b"})", std::nullopt, "stt parse: duplicate field `text`"},
      {R"({"text":"a","usage":{"cost":"0.1"}})", std::nullopt, "stt parse: invalid type: string \"0.1\", expected f64"},
      {R"({"text":"a"} x)", std::nullopt, "stt parse: "},
  };
  for (const auto& c : kCases) {
    auto read = read_transcription_answer(200, c.body, now);
    if (c.result) {
      ASSERT_TRUE(read) << c.body << ": " << read.error();
      // The elapsed time depends on the clock, so it is cleared before the comparison.
      read->elapsed_ms = 0;
      EXPECT_EQ(*read, *c.result) << c.body;
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
      EXPECT_TRUE(read.error().ends_with("; body: " + std::string(c.body))) << read.error();
    }
  }
}

TEST(SttAnswer, ChatAnswersGiveTheCleanedContentAndAnyNumericCost) {
  const auto now = std::chrono::steady_clock::now();
  // Wraps raw JSON in a chat envelope: "hi" with {"cost":0} gives
  // {"choices":[{"message":{"content":"hi"}}],"usage":{"cost":0}}.
  const auto with = [](std::string_view content_json, std::string_view usage = "") {
    std::string body = R"({"choices":[{"message":{"content":)" + std::string(content_json) + "}}]";
    if (!usage.empty()) body += R"(,"usage":)" + std::string(usage);
    return body + "}";
  };
  // Cost is read leniently here: a string cost is dropped and the text kept, where the
  // transcription reader fails. A cost of 2^64 - 1, too large for a signed 64-bit integer, still
  // arrives as a double. Content that is not a string counts as missing.
  const struct {
    std::string body;
    std::optional<SttResult> result;
    std::string error;
  } kCases[] = {
      {with(R"("  Transcript: \"Buy milk\"  ")"), SttResult{"Buy milk", std::nullopt, std::nullopt}, ""},
      {with(R"("hi")", R"({"cost":0})"), SttResult{"hi", std::nullopt, 0.0}, ""},
      {with(R"("hi")", R"({"cost":"0.1"})"), SttResult{"hi", std::nullopt, std::nullopt}, ""},
      {with(R"("hi")", R"({"cost":18446744073709551615})"), SttResult{"hi", std::nullopt, 18446744073709551615.0}, ""},
      {with("null"), std::nullopt, "stt: no message content in response: " + with("null")},
      {with("[\"a\"]"), std::nullopt, "stt: no message content in response: " + with("[\"a\"]")},
      {R"({"choices":[]})", std::nullopt, R"(stt: no message content in response: {"choices":[]})"},
      {"[1]", std::nullopt, "stt: no message content in response: [1]"},
  };
  for (const auto& c : kCases) {
    auto read = read_chat_answer(200, c.body, now);
    if (c.result) {
      ASSERT_TRUE(read) << c.body << ": " << read.error();
      read->elapsed_ms = 0;
      EXPECT_EQ(*read, *c.result) << c.body;
    } else {
      EXPECT_EQ(read.error(), c.error);
    }
  }
  auto not_json = read_chat_answer(200, "<html>", now);
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("stt envelope parse: ")) << not_json.error();
  // Unlike the transcription reader, this error leaves the body out.
  EXPECT_EQ(not_json.error().find("<html>"), std::string::npos);
}

TEST(SttText, CleaningAndHints) {
  // Labels match in any case. A repeated "Transcript:" is removed, but one following
  // "transcription:" stays. Quotes go only as a pair, so a lone quote is not taken as both its own
  // opening and closing.
  const struct {
    std::string_view in;
    std::string_view out;
  } kCleaned[] = {
      {"  Transcript: \"Buy milk\"  ", "Buy milk"},
      {"transcription: Transcript: x", "Transcript: x"},
      {"\"\"", ""},
      {"\"half", "\"half"},
      {"\"", "\""},
      {"Transcript:transcript: \"a\" ", "a"},
  };
  for (const auto& c : kCleaned) EXPECT_EQ(clean_chat_transcript(c.in), c.out) << c.in;

  EXPECT_EQ(vocabulary_hint(kVocabulary), kHint);
  // The second name is a Unicode em space, so blank means more than ASCII whitespace.
  EXPECT_EQ(vocabulary_hint(std::vector<std::string>{" ", "\xe2\x80\x83"}), std::nullopt);
  EXPECT_EQ(vocabulary_hint({}), std::nullopt);
  EXPECT_EQ(chat_prompt(std::nullopt), kInstruction);
}

TEST(SttForm, PartsAreDelimitedAsFormsAre) {
  // A part without a file name or type gets neither the filename attribute nor a Content-Type
  // line.
  const FormPart parts[] = {{"file", "a.wav", "audio/wav", "RIFF"}, {"model", std::nullopt, std::nullopt, "m"}};
  EXPECT_EQ(multipart_body(parts, "B"),
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\nContent-Type: audio/wav\r\n"
            "\r\nRIFF\r\n--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n--B--\r\n");
  const std::string value = "x";
  // A boundary that occurred inside a value would end that part early, so the choice takes the
  // values into account.
  EXPECT_EQ(pick_boundary(std::vector<std::string_view>{value}).find('x'), std::string::npos);
}

}  // namespace stt_test
}  // namespace vantu::stt
