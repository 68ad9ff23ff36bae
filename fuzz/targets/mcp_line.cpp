// One line from a coding assistant through the MCP server's handler, with the
// tools working on a small store of their own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/mcp/server.h"
#include "core/store/projects.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

// The store lives in a folder of this process's own, seeded once; the tools
// open it through VANTU_DB as they do for a real assistant.
void prepare_store() {
  static bool ready = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : "/tmp") / ("vantu-fuzz-mcp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "vantu.db").string();
    auto store = store::open(db);
    fuzz::require(store.has_value());
    std::vector<std::string> created;
    auto project = store::create_project(*store, "Backend", created);
    fuzz::require(project.has_value() && project->has_value());
    fuzz::require(store::execute(*store, "INSERT INTO tasks(id, project_id, title) VALUES ('t1', ?, 'Fix the login')",
                                 **project)
                      .has_value());
    ::setenv("VANTU_DB", db.c_str(), 1);
    ::setenv("VANTU_PROJECT", "Backend", 1);
    ::setenv("VANTU_CWD", dir.c_str(), 1);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare_store();
  // An answer is one line of JSON, whatever the request's id held.
  auto answer = mcp::answer_line(fuzz::as_text(data, size));
  if (answer) {
    fuzz::require(answer->find('\n') == std::string::npos);
    fuzz::require(json::parse_node(*answer, json::ParseOptions::lenient()).has_value());
  }
  return 0;
}
