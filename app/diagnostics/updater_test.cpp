// The updater's readers and orders: release JSON, semantic versions, reason
// phrases and the settings a build's configuration gives.
#include <gtest/gtest.h>

#include "app/diagnostics/updater.h"

namespace vantu::updater {
namespace updater_test {

// Feeds literal text and JSON to the updater's readers and compares the parsed values or the exact
// error sentences, with no network involved. Versions are parsed before they are compared,
// releases are read from parsed JSON in a per-platform and a direct form, and settings go on to
// the build and registration calls. Those last checks use both this build's own settings and a set
// that names an endpoint.
TEST(Updater, VersionsFollowSemanticVersionOrder) {
  // Numeric identifiers compare as numbers, so beta.2 stands before beta.11, and a pre-release
  // ranks below its release. Build metadata counts here too: 1.0.0+build.1 ranks above 1.0.0,
  // although SemVer precedence ignores it. A new entry must go at its place in the order.
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.0.0+build.1",
                             "1.0.74",      "1.0.75",       "1.2.0",         "10.0.0"};
  // Neighbours are compared in both directions, so 14 entries give 13 pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0);
    EXPECT_EQ(compare_versions(*a, *a), 0);
  }
  // Covers missing and surplus parts, leading zeros, empty suffixes, a prefix, a forbidden
  // character and a number of 20 digits, which does not fit in 64 bits.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "v1.0.0", "1..0",
                          "1.0.0-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Updater, ReleasesReadInBothFormsAndSayWhatIsMissing) {
  // The unknown field "extra" must not make the release fail.
  auto both = read_release(json::Value::parse(R"({"version":"1.0.75","notes":"Faster.","pub_date":"2026-03-01T10:00:00Z",
      "platforms":{"linux-x86_64":{"url":"https://x/a","signature":"s"}},"extra":1})"));
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->notes, "Faster.");
  ASSERT_TRUE(both->platforms);
  EXPECT_EQ(both->platforms->at(0).first, "linux-x86_64");
  auto direct = read_release(json::Value::parse(R"({"version":"1.0.75","url":"https://x/a","signature":"s"})"));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->direct->url, "https://x/a");

  // Each text has one defect, so the sentence names that defect whatever order the fields are
  // checked in.
  const std::pair<const char*, const char*> broken[] = {
      {R"({"url":"u","signature":"s"})", "missing field `version`"},
      {R"({"version":"latest","url":"u","signature":"s"})", "invalid value for `version`: latest"},
      {R"({"version":"1.0.75","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.75","url":"u"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.75","pub_date":"yesterday","url":"u","signature":"s"})",
       "invalid value for `pub_date`: yesterday"},
      {R"({"version":"1.0.75","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the `signature` field was not set on the updater response"},
      {R"([1])", "invalid type: expected a release object"},
  };
  for (const auto& [text, error] : broken) EXPECT_EQ(read_release(json::Value::parse(text)).error(), error) << text;
  // A publication date may carry fractional seconds and an offset other than Z.
  EXPECT_TRUE(read_release(json::Value::parse(
      R"({"version":"1.0.75","pub_date":"2026-03-01T10:00:00.5+02:00","url":"u","signature":"s"})")));
}

TEST(Updater, StatusTextsAndSettings) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");

  // The endpoint list holds a number next to the address; it is dropped without failing the rest.
  auto settings = settings_from_plugins(
      json::Value::parse(R"({"updater":{"endpoints":["https://sync.example/releases/latest.json",3],"pubkey":"k"}})"));
  EXPECT_EQ(settings.endpoints, std::vector<std::string>{"https://sync.example/releases/latest.json"});
  EXPECT_EQ(settings.pubkey, "k");
  // The JSON gives no version, so this one comes from the build.
  EXPECT_EQ(settings.current_version, "1.0.74");
  // This build names no sync service: it cannot update itself.
  EXPECT_EQ(Updater::build(build_settings()).error(), kNoEndpoints);
  EXPECT_EQ(build_settings().installer_kind, build_installer_kind());
  EXPECT_EQ(lib::register_updater(build_settings()).error(), kNoEndpoints);
  // Registration succeeds with the placeholder key "k", so a key's form is not judged at this
  // point.
  EXPECT_TRUE(lib::register_updater(settings));
  EXPECT_EQ(user_agent(), "vantu-updater/1.0.74");
}

}  // namespace updater_test
}  // namespace vantu::updater
