// vantu_devhost --data-dir <folder> [--port <n>] [--fake-services] [--now <unix seconds>]
//
// Serves the program's embedded web interface and its IPC on 127.0.0.1 for
// tests in a real browser. The first line on standard output is
// "listening on http://127.0.0.1:<port>"; the host ends on SIGTERM or SIGINT,
// or when standard input closes (so it never outlives the test that started it).
// With --fake-services the account's outside services run inside the host
// (see fake_services.h). --now starts the program's clock at that instant, so
// its day agrees with the pages' fake clock.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "app/base/app_context.h"
#include "app/base/logging.h"
#include "core/store/time.h"
#include "testing/devhost/fake_services.h"
#include "testing/devhost/program.h"
#include "testing/devhost/server.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vantu_devhost --data-dir <folder> [--port <n>] [--fake-services] [--now <unix seconds>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantu;
  std::filesystem::path data_dir;
  int port = 0;
  bool fake_services = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) return usage();
      port = static_cast<int>(value);
    } else if (arg == "--now" && i + 1 < argc) {
      char* end = nullptr;
      long long value = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || value < 0) return usage();
      store::start_clock_at(store::Instant(std::chrono::seconds(value)));
    } else if (arg == "--fake-services") {
      fake_services = true;
    } else {
      return usage();
    }
  }
  if (data_dir.empty()) return usage();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    std::fprintf(stderr, "vantu_devhost: cannot create %s: %s\n", data_dir.c_str(), ec.message().c_str());
    return 1;
  }

  // Every thread started from here on leaves these signals to sigwait below.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Before the program starts, so it reads the services' addresses.
  std::unique_ptr<devhost::FakeServices> services;
  if (fake_services) services = std::make_unique<devhost::FakeServices>();
  shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets::embedded_web_assets()));
  devhost::Server server(context);
  auto program = devhost::Program::start(context, data_dir, server.event_sink());
  if (!program) {
    std::fprintf(stderr, "vantu_devhost: %s\n", program.error().c_str());
    return 1;
  }
  if (services) services->attach((*program)->desktop());
  server.set_ipc_handler((*program)->handler());
  server.set_fake_handler((*program)->fake_handler());
  auto bound = server.bind(port);
  if (!bound) {
    std::fprintf(stderr, "vantu_devhost: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", *bound);
  std::fflush(stdout);
  // The program's log follows on standard output: tests wait there for the
  // pages' log_frontend lines.
  logging::add_output(logging::stdout_output());

  std::thread serving([&server] { server.run(); });
  // Reads standard input to its end, then asks the process to end.
  std::thread([] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();

  int signal = 0;
  sigwait(&ending, &signal);
  server.stop();
  serving.join();
  if (services) services->detach((*program)->desktop());
  return 0;
}
