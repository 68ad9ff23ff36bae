// A deterministic stand-in for libFuzzer, so the test suite runs every target
// under the sanitizers of the ordinary build: each seed as it is, then a fixed
// number of inputs mutated from the seeds with a fixed random sequence.
//
//   vantu_fuzz <target> [-runs=N] [-seed=S] [-max_len=L] <seed file or folder>...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/targets_table.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tokens that matter to the readers, spliced in to reach deeper paths than
// random bytes would.
const std::vector<std::string> kTokens = {
    "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u0000", "\\ud800", "null", "true", "false", "-0", "1e999",
    "18446744073709551616", "-9223372036854775809", "9223372036854775807", "\"type\"", "\"id\"", "\xff", "\xc3\x28",
    "\xf0\x9f\x98\x80", "\n", "\r\n", "```", "\"actions\"", "\"op\"", "\"entity\""};

void mutate(std::string& s, std::mt19937_64& rng, const std::vector<std::string>& seeds, std::size_t max_len) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!s.empty()) s[std::min(pos, s.size() - 1)] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:  // set a random byte
        if (!s.empty()) s[std::min(pos, s.size() - 1)] = static_cast<char>(rng() & 0xff);
        break;
      case 2:  // erase a run
        if (!s.empty()) s.erase(std::min(pos, s.size() - 1), 1 + rng() % 8);
        break;
      case 3:  // insert a token
        s.insert(pos, kTokens[rng() % kTokens.size()]);
        break;
      case 4:  // duplicate a run
        if (!s.empty()) {
          const std::size_t from = rng() % s.size();
          s.insert(pos, s.substr(from, 1 + rng() % 16));
        }
        break;
      case 5:  // splice with another seed
        if (!seeds.empty()) {
          const std::string& other = seeds[rng() % seeds.size()];
          const std::size_t cut = other.empty() ? 0 : rng() % other.size();
          s = s.substr(0, pos) + other.substr(cut);
        }
        break;
      default:  // truncate
        s.resize(pos);
        break;
    }
  }
  if (s.size() > max_len) s.resize(max_len);
}

const vantu::fuzz::Target* find_target(std::string_view name) {
  for (const auto& target : vantu::fuzz::targets()) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const vantu::fuzz::Target* target = argc > 1 ? find_target(argv[1]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: vantu_fuzz <target> [-runs=N] [-seed=S] [-max_len=L] <seeds>...\ntargets:");
    for (const auto& t : vantu::fuzz::targets()) std::fprintf(stderr, " %.*s", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  long runs = 0;
  unsigned long long seed = 1;
  std::size_t max_len = 4096;
  std::vector<std::string> seeds;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-runs=")) {
      runs = std::atol(arg.c_str() + 6);
    } else if (arg.starts_with("-seed=")) {
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (arg.starts_with("-max_len=")) {
      max_len = std::strtoull(arg.c_str() + 9, nullptr, 10);
    } else if (arg.starts_with("-")) {
      continue;  // libFuzzer flags that mean nothing here
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) seeds.push_back(read_file(f));
    } else {
      seeds.push_back(read_file(arg));
    }
  }
  for (const std::string& s : seeds) {
    target->run(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  std::mt19937_64 rng(seed);
  for (long i = 0; i < runs; ++i) {
    std::string input = seeds.empty() ? std::string() : seeds[rng() % seeds.size()];
    mutate(input, rng, seeds, max_len);
    target->run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("fuzz driver: %.*s, %zu seeds, %ld generated inputs, no finding\n", static_cast<int>(target->name.size()),
              target->name.data(), seeds.size(), runs);
  return 0;
}
