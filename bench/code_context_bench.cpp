// The excerpts text a capture about code carries: the walk of a generated
// project of 400 source files in nested folders, the search for the
// transcript's words in them and the redacted excerpts, as one capture on a
// blocking worker runs it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/model/code_context.h"
#include "testing/temp_dir.h"

namespace vantu::tools {
namespace {

namespace fs = std::filesystem;

// 400 files of about 4 KB over 4 × 5 folders two levels deep; a few of them
// mention the checkout, late in the walk.
void generate_project(const fs::path& root) {
  const std::string lines =
      "fn handle(request: &Request) -> Response {\n"
      "    let user = session::current(request)?;\n"
      "    let cart = store::load_cart(&user.id)?;\n"
      "    render(\"cart\", &cart)\n"
      "}\n";
  int n = 0;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 5; ++b) {
      fs::path folder = root / ("area" + std::to_string(a)) / ("part" + std::to_string(b));
      fs::create_directories(folder);
      for (int f = 0; f < 20; ++f, ++n) {
        std::ofstream out(folder / ("file" + std::to_string(f) + ".rs"), std::ios::binary);
        for (int i = 0; i < 40; ++i) out << lines;
        if (n % 97 == 96) out << "fn checkout_total(cart: &Cart) -> Money { cart.sum() }\n";
      }
    }
  }
}

void BM_RelevantExcerpts(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path project = dir.path() / "shop";
  generate_project(project);
  for (auto _ : state) {
    benchmark::DoNotOptimize(relevant_excerpts(project, "the checkout total is wrong for discounts"));
  }
}
BENCHMARK(BM_RelevantExcerpts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::tools

BENCHMARK_MAIN();
