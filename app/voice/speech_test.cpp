/*
 * Tests the read-back from the parsing of streamed events up to whole requests against a fake
 * model gateway. The first tests call the text, stream and WAV helpers directly. The ReadAloud
 * tests queue scripted answers, call read_aloud and then look at the result and at the requests
 * the gateway received. Request counts add up within a test, so each later count includes the
 * earlier calls.
 */
#include "app/voice/speech.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "shared/base/base64.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::tts {
namespace speech_test {

using testing::FakeModelGateway;

// One streamed event carrying an audio chunk and/or a transcript piece.
std::string audio_event(std::optional<std::string_view> pcm, std::optional<std::string_view> transcript = {}) {
  // Starts as an empty object, so an event with neither part still carries an "audio" object.
  json::Value audio = json::Value::object();
  // Each chunk is encoded by itself, as the reader decodes it.
  if (pcm) audio["data"] = base64::encode(*pcm);
  if (transcript) audio["transcript"] = *transcript;
  json::Value event;
  event["choices"] = json::Value::array({{{"delta", {{"audio", audio}}}}});
  return json::dump(event);
}

TEST(StreamAudio, JoinsChunksUpToDoneAndSkipsOtherLines) {
  // Only "ab", "cd" and "ef" count. "zz" lacks the space after "data:", "not json" does not parse,
  // and "gh" with " late" comes after the end mark, which is recognised despite its blanks. The
  // lines mix both kinds of line ending.
  const std::string body = ": keep-alive\r\nevent: message\r\ndata: " + audio_event("ab", "Moved the ") +
                           "\r\n\r\ndata: not json\ndata:" + audio_event("zz") + "\ndata: " + audio_event("cd") +
                           "\r\ndata: " + audio_event("ef", "dentist") + "\r\ndata:  [DONE] \r\ndata: " +
                           audio_event("gh", " late");
  auto read = collect_stream_audio(body);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (StreamAudio{"abcdef", "Moved the dentist"}));

  // A last line without its line feed counts.
  EXPECT_EQ(collect_stream_audio("data: " + audio_event("xy"))->audio, "xy");
}

TEST(StreamAudio, EachChunkMustDecodeOnItsOwn) {
  // Joined, the two pieces would be the valid base64 text "QQ=="; taken one at a time they are
  // not.
  const std::string split = "data: {\"choices\":[{\"delta\":{\"audio\":{\"data\":\"QQ\"}}}]}\n"
                            "data: {\"choices\":[{\"delta\":{\"audio\":{\"data\":\"==\"}}}]}\n";
  auto read = collect_stream_audio(split);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("tts: bad audio chunk: invalid base64")) << read.error();
  // Members of other shapes give nothing and fail nothing.
  read = collect_stream_audio("data: {\"choices\":[]}\ndata: {\"choices\":[{\"delta\":{\"audio\":{\"data\":7}}}]}\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, StreamAudio{});
}

TEST(ReadbackText, WordsCompareWithoutPunctuationOrCase) {
  const struct {
    std::string_view a, b;
    bool same;
  } kCases[] = {
      {"Moved the dentist task to Friday!", "moved the dentist task to friday", true},
      {"You moved the dentist task to Friday", "moved the dentist task to friday", false},
      {"  Stra\xc3\x9f" "e,\tZO\xc3\x8b \xe2\x80\x94 42 ", "stra\xc3\x9f" "e zo\xc3\xab 42", true},
      {"it's", "its", true},
      {"a b", "ab", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(same_words(c.a, c.b), c.same) << c.a << " | " << c.b;

  // Trimmed, this is 501 characters, the last two taking two bytes each. The cut keeps 500
  // characters, which are 501 bytes, and does not split the accented letter.
  const std::string long_text = "  " + std::string(499, 'a') + "\xc3\xa9\xc3\xa9 ";
  EXPECT_EQ(spoken_text(long_text), std::string(499, 'a') + "\xc3\xa9");
}

TEST(ReadbackText, WavHeaderAroundThePcm) {
  const std::string wav = pcm16_wav("\x01\x02\x03\x04", 24000);
  // The length is given because the header contains zero bytes, at which a plain literal would
  // end. 0x28 is 40, the 36 header bytes plus 4 of data; 0x5DC0 is 24000 and 0xBB80 is 48000.
  const std::string header("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\xc0\x5d\0\0\x80\xbb\0\0\x02\0\x10\0data\x04\0\0\0",
                           44);
  EXPECT_EQ(wav, header + "\x01\x02\x03\x04");
}

struct ReadAloud : ::testing::Test {
  // Must stay the first member: the environment variable below takes its address from the running
  // gateway, and members are built in declaration order.
  FakeModelGateway gateway;
  vantu::testing::ScopedEnv base{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  net::HttpClient client;
  net::AiRoute route{net::AiRoute::OwnKey{"sk-test"}};

  // Queues one answer of two events, with the transcript on the first only: "pcm!" is sent as "pc"
  // and "m!". `pcm` needs at least two bytes, or substr(2) throws.
  void stream(std::optional<std::string_view> transcript, std::string_view pcm = "pcm!") {
    gateway.script({.headers = {{"Content-Type", "text/event-stream"}},
                    .body = FakeModelGateway::event_stream({audio_event(pcm.substr(0, 2), transcript),
                                                            audio_event(pcm.substr(2))})});
  }
};

TEST_F(ReadAloud, AcceptedAudioComesBackAsOneWavDataUrl) {
  stream("Moved the dentist task to Friday!");
  // The text differs from the transcript in case, punctuation and outer blanks, none of which
  // makes it a rewrite.
  auto url = read_aloud("  moved the dentist task to friday ", route, client);
  ASSERT_TRUE(url) << url.error();
  ASSERT_TRUE(url->starts_with(kDataUrlPrefix));
  auto wav = base64::decode(std::string_view(*url).substr(kDataUrlPrefix.size()));
  ASSERT_TRUE(wav);
  EXPECT_EQ(*wav, pcm16_wav("pcm!", 24000));

  auto sent = gateway.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/chat/completions");
  auto body = json::parse(sent[0].body).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "modalities", "stream", "audio", "messages"}));
  EXPECT_EQ(json::dump(body["audio"]), R"({"voice":"marin","format":"pcm16"})");
  EXPECT_EQ(body["model"], "openai/gpt-audio");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  // The text is sent trimmed, with its case left alone; the lower-cased form serves only for the
  // comparison.
  EXPECT_EQ(body["messages"][1]["content"],
            "Read this aloud, word for word, and say nothing else:\n\n\"moved the dentist task to friday\"");

  // Audio without any transcript is accepted as it is.
  stream(std::nullopt);
  EXPECT_TRUE(read_aloud("Anything", route, client));
}

TEST_F(ReadAloud, RewrittenReadingIsAskedForOnceMore) {
  stream("You moved the dentist task to Friday");
  stream("Moved the dentist task to Friday.");
  // The first answer adds "You" and is refused, the second differs only by a full stop and is
  // accepted, which makes two requests.
  EXPECT_TRUE(read_aloud("Moved the dentist task to Friday", route, client));
  EXPECT_EQ(gateway.request_count(), 2u);

  stream("You moved the dentist task to Friday");
  stream("You moved the dentist task, yes");
  auto refused = read_aloud("Moved the dentist task to Friday", route, client);
  // The counts belong to the second attempt: its transcript has 31 characters, punctuation
  // included, where the first had 36. The text given has 32.
  EXPECT_EQ(refused.error(), "tts rewrote the summary (said 31 characters for 32) - using the plain voice");
  EXPECT_EQ(gateway.request_count(), 4u);
}

TEST_F(ReadAloud, OtherFailuresAreNotAskedAgain) {
  gateway.script({.status = 429, .body = "  slow down  "});
  // The answer's body is quoted without its outer blanks.
  EXPECT_EQ(read_aloud("hello", route, client).error(), "tts http 429 Too Many Requests: slow down");
  EXPECT_EQ(gateway.request_count(), 1u);

  // The transcript matches, yet an answer without sound is a failure and does not lead to a second
  // request.
  gateway.script({.body = FakeModelGateway::event_stream({audio_event(std::nullopt, "hello")})});
  EXPECT_EQ(read_aloud("hello", route, client).error(), "tts: stream carried no audio");
  EXPECT_EQ(gateway.request_count(), 2u);

  EXPECT_EQ(read_aloud(" \t ", route, client).error(), "Nothing to speak");
  // The count stays at 2 because a blank text is turned away before a request is made.
  EXPECT_EQ(gateway.request_count(), 2u);
}

TEST_F(ReadAloud, OnlyTheFirstFiveHundredCharactersAreSpoken) {
  const std::string text(600, 'w');
  // The transcript holds only the 500 characters that were sent. It is accepted because the
  // comparison uses the cut text, not the 600 given.
  stream(std::string(500, 'w'));
  ASSERT_TRUE(read_aloud(text, route, client));
  auto body = json::parse(gateway.requests()[0].body).value();
  // No run of 501 is found, while 500 between quotes is, so the cut is exact.
  EXPECT_EQ(body["messages"][1]["content"].get<std::string>().find(std::string(501, 'w')), std::string::npos);
  EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("\"" + std::string(500, 'w') + "\""),
            std::string::npos);
}

}  // namespace speech_test
}  // namespace vantu::tts
