// A deterministic stand-in for libFuzzer, so the test suite runs every target
// under the sanitizers of the ordinary build: each seed as it is, then a fixed
// number of inputs mutated from the seeds with a fixed random sequence.
//
//   vantu_fuzz <target> [-runs=N] [-seed=S] [-max_len=L] [-hostile[=MB]] [-rss_limit_mb=M]
//              <seed file or folder>...
//
// -hostile adds the inputs no mutation reaches in a few thousand steps: nesting
// far past any limit, a string of MB megabytes (50 unless given), a byte that
// is never UTF-8 at every position of every seed, and each number of a seed
// replaced by the integer bounds. -rss_limit_mb fails the run when the
// process's peak memory passes M.
#include <sys/resource.h>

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

// Numbers at and past the edges of the readers' integer and float types.
const std::vector<std::string> kNumberBounds = {
    "9223372036854775807",  "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "1e999",               "-1e999",
    "0.5",                  "-0"};

// Tokens that matter to the readers, spliced in to reach deeper paths than
// random bytes would.
const std::vector<std::string> kTokens = [] {
  std::vector<std::string> tokens = {
      "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u0000", "\\ud800", "null", "true", "false", "\"type\"", "\"id\"",
      "\xff", "\xc3\x28", "\xf0\x9f\x98\x80", "\n", "\r\n", "```", "\"actions\"", "\"op\"", "\"entity\""};
  tokens.insert(tokens.end(), kNumberBounds.begin(), kNumberBounds.end());
  return tokens;
}();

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

// Inputs built to break readers that trust their input's shape or size.
std::vector<std::string> hostile_inputs(const std::vector<std::string>& seeds, std::size_t string_mb) {
  std::vector<std::string> inputs;
  inputs.emplace_back(100000, '[');
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  inputs.push_back(std::move(objects));
  if (string_mb > 0) {
    // Appended: GCC 12 warns falsely (-Wstringop-overflow) on a literal put
    // before a string.
    std::string quoted = "\"";
    quoted.append(string_mb * 1000 * 1000, 'a');
    quoted += '"';
    inputs.push_back(std::move(quoted));
  }

  for (const std::string& seed : seeds) {
    for (std::size_t at = 0; at < seed.size(); ++at) {
      std::string broken = seed;
      broken[at] = '\xff';
      inputs.push_back(std::move(broken));
    }
  }

  for (const std::string& seed : seeds) {
    std::size_t at = 0;
    while ((at = seed.find_first_of("0123456789", at)) != std::string::npos) {
      const std::size_t start = at > 0 && seed[at - 1] == '-' ? at - 1 : at;
      const std::size_t end = seed.find_first_not_of("0123456789", at);
      const std::size_t stop = end == std::string::npos ? seed.size() : end;
      for (const std::string& bound : kNumberBounds) {
        inputs.push_back(seed.substr(0, start) + bound + seed.substr(stop));
      }
      at = stop;
    }
  }
  return inputs;
}

long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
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
  bool hostile = false;
  std::size_t hostile_mb = 50;
  long rss_limit_mb = 0;
  std::vector<std::string> seeds;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("-runs=")) {
      runs = std::atol(arg.c_str() + 6);
    } else if (arg.starts_with("-seed=")) {
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (arg.starts_with("-max_len=")) {
      max_len = std::strtoull(arg.c_str() + 9, nullptr, 10);
    } else if (arg == "-hostile") {
      hostile = true;
    } else if (arg.starts_with("-hostile=")) {
      hostile = true;
      hostile_mb = std::strtoull(arg.c_str() + 9, nullptr, 10);
    } else if (arg.starts_with("-rss_limit_mb=")) {
      rss_limit_mb = std::atol(arg.c_str() + 14);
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
  std::size_t hostile_count = 0;
  if (hostile) {
    const std::vector<std::string> inputs = hostile_inputs(seeds, hostile_mb);
    for (const std::string& input : inputs) {
      target->run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    hostile_count = inputs.size();
  }
  const long peak = peak_rss_mb();
  std::printf("fuzz driver: %.*s, %zu seeds, %ld generated inputs, %zu hostile inputs, peak %ld MB\n",
              static_cast<int>(target->name.size()), target->name.data(), seeds.size(), runs, hostile_count, peak);
  if (rss_limit_mb > 0 && peak > rss_limit_mb) {
    std::printf("fuzz driver: peak memory %ld MB is past the limit of %ld MB\n", peak, rss_limit_mb);
    return 1;
  }
  std::printf("fuzz driver: no finding\n");
  return 0;
}
