// The desktop program's footprint beside the floor (webkit_floor, the least a
// WebKitGTK window costs here), in one run on one private display and session
// bus with temporary folders:
// - start to "page ready", several alternating starts of each, the median;
// - PSS and RSS of the whole process tree (smaps_rollup), idle after a start;
// - the same after typed captures against the fake model gateway, sent from
//   the dashboard through the program's own command path (WebKit's remote
//   inspector, which the environment turns on; nothing of it is in vantu),
//   with the dashboard reloading its lists after each, and the tree's PSS
//   after 10, 30, 50... of them.
// Prints each figure, each ratio and each goal. Options:
//   --runs N (5)  --captures N (50)  --settle S (10)  --snapshot FILE
//   --vantu PATH  --floor PATH
#include <fcntl.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testing/fake_model_gateway.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr const char* kInsideVariable = "VANTU_FOOTPRINT_INSIDE";
constexpr const char* kKeyringPassword = "footprint-bench";
constexpr int kInspectorPort = 9347;

struct Options {
  int runs = 5;
  int captures = 50;
  int settle_seconds = 10;
  std::string snapshot;
  fs::path vantu;
  fs::path floor;
};

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

Options parse(int argc, char** argv) {
  Options o;
  o.vantu = self_dir().parent_path() / "app" / "bin" / "vantu";
  o.floor = self_dir() / "webkit_floor";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--runs") o.runs = std::max(1, std::atoi(value.c_str()));
    else if (flag == "--captures") o.captures = std::max(0, std::atoi(value.c_str()));
    else if (flag == "--settle") o.settle_seconds = std::max(0, std::atoi(value.c_str()));
    else if (flag == "--snapshot") o.snapshot = value;
    else if (flag == "--vantu") o.vantu = value;
    else if (flag == "--floor") o.floor = value;
  }
  return o;
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "footprint_bench: %s\n", why.c_str());
  std::exit(2);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Processes ---------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, int* stdout_fd = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (stdout_fd != nullptr && pipe2(pipe_fds, O_CLOEXEC) != 0) die("pipe failed");
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    dup2(stdout_fd ? pipe_fds[1] : quiet, 1);
    dup2(quiet, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (stdout_fd != nullptr) {
    close(pipe_fds[1]);
    *stdout_fd = pipe_fds[0];
  }
  return pid;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::istringstream in(slurp(task.path() / "children"));
    for (pid_t child; in >> child;) out.push_back(child);
  }
  return out;
}

std::vector<pid_t> tree_of(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (pid_t child : children_of(out[i])) out.push_back(child);
  }
  return out;
}

void stop(pid_t pid) {
  std::vector<pid_t> tree = tree_of(pid);
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Its web processes end with it; the next start must not meet them.
  deadline = Clock::now() + std::chrono::seconds(5);
  for (pid_t p : tree) {
    while (p != pid && kill(p, 0) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// ---- Memory --------------------------------------------------------------------

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;
  double pss_mib = 0;
  double anon_mib = 0;  // the PSS of anonymous memory: what the process made, not what it maps
  double rss_mib = 0;
};

struct TreeMemory {
  std::vector<ProcessMemory> processes;
  double pss_mib() const {
    double sum = 0;
    for (const auto& p : processes) sum += p.pss_mib;
    return sum;
  }
  double anon_mib() const {
    double sum = 0;
    for (const auto& p : processes) sum += p.anon_mib;
    return sum;
  }
  double rss_mib() const {
    double sum = 0;
    for (const auto& p : processes) sum += p.rss_mib;
    return sum;
  }
};

TreeMemory read_tree(pid_t root) {
  TreeMemory tree;
  for (pid_t pid : tree_of(root)) {
    ProcessMemory m;
    m.pid = pid;
    m.name = fs::path(slurp(fmt::format("/proc/{}/comm", pid))).string();
    if (!m.name.empty() && m.name.back() == '\n') m.name.pop_back();
    std::istringstream in(slurp(fmt::format("/proc/{}/smaps_rollup", pid)));
    for (std::string line; std::getline(in, line);) {
      long kib = 0;
      if (std::sscanf(line.c_str(), "Pss: %ld kB", &kib) == 1) m.pss_mib = kib / 1024.0;
      if (std::sscanf(line.c_str(), "Pss_Anon: %ld kB", &kib) == 1) m.anon_mib = kib / 1024.0;
      if (std::sscanf(line.c_str(), "Rss: %ld kB", &kib) == 1) m.rss_mib = kib / 1024.0;
    }
    tree.processes.push_back(m);
  }
  return tree;
}

void print_tree(const std::string& what, const TreeMemory& tree) {
  fmt::print("{:<34} PSS {:7.1f} MiB  anonymous {:7.1f}  RSS {:7.1f}\n", what, tree.pss_mib(), tree.anon_mib(),
             tree.rss_mib());
  for (const auto& p : tree.processes) {
    fmt::print("    {:<30} PSS {:7.1f} MiB  anonymous {:7.1f}  RSS {:7.1f}  (pid {})\n", p.name, p.pss_mib,
               p.anon_mib, p.rss_mib, p.pid);
  }
}

// ---- Starts --------------------------------------------------------------------

struct Started {
  pid_t pid = 0;
  double seconds = 0;
  double widget_seconds = 0;
};

// The floor says "page ready" on its stdout.
Started start_floor(const Options& o) {
  int out = -1;
  auto begin = Clock::now();
  pid_t pid = spawn({o.floor.string()}, &out);
  std::string seen;
  while (seen.find("page ready") == std::string::npos) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 30'000) <= 0) die("the floor did not load its page within 30 s");
    char buffer[256];
    ssize_t n = read(out, buffer, sizeof buffer);
    if (n <= 0) die("the floor ended before its page loaded");
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  close(out);
  return {pid, seconds, 0};
}

fs::path vantu_log() {
  return fs::path(std::getenv("XDG_STATE_HOME")) / "com.pelorinworks.vantu" / "logs" / "vantu.log";
}

// The program logs the page's own "page ready" line; the dashboard's is
// "page ready: /", the widget's "page ready: /widget".
Started start_vantu(const Options& o) {
  fs::path log = vantu_log();
  std::error_code ec;
  std::uintmax_t from = fs::exists(log) ? fs::file_size(log, ec) : 0;
  auto begin = Clock::now();
  pid_t pid = spawn({o.vantu.string()});
  Started s{pid, 0, 0};
  while (s.seconds == 0) {
    if (Clock::now() - begin > std::chrono::seconds(30)) die("vantu logged no page ready line within 30 s");
    if (waitpid(pid, nullptr, WNOHANG) == pid) die("vantu ended before its page loaded");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string text = slurp(log);
    if (text.size() < from) from = 0;  // rotated
    std::string_view fresh = std::string_view(text).substr(from);
    double now = std::chrono::duration<double>(Clock::now() - begin).count();
    if (s.widget_seconds == 0 && fresh.find("page ready: /widget\n") != std::string_view::npos) s.widget_seconds = now;
    if (fresh.find("page ready: /\n") != std::string_view::npos) s.seconds = now;
  }
  // The widget's page may follow the dashboard's in their shared process.
  for (auto until = Clock::now() + std::chrono::seconds(5); s.widget_seconds == 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string text = slurp(log);
    if (text.size() >= from && text.find("page ready: /widget\n", from) != std::string::npos) {
      s.widget_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string list(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += fmt::format("{}{:.2f}", out.empty() ? "" : " ", x);
  return out;
}

// ---- The inspector ---------------------------------------------------------------

// One page's remote inspector over its WebSocket, driven synchronously.
class Inspector {
 public:
  Inspector() : session_(soup_session_new()) {}
  ~Inspector() {
    if (socket_ != nullptr) {
      if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      }
      g_object_unref(socket_);
    }
    g_object_unref(session_);
  }

  // Connects to the page whose address is `page_url` on the inspector's
  // HTTP server at `base`.
  bool connect(const std::string& base, const std::string& page_url) {
    base_ = base;
    page_url_ = page_url;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string socket_path;
    while (socket_path.empty() && Clock::now() < deadline) {
      socket_path = find_socket(base, page_url);
      if (socket_path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (socket_path.empty()) return false;
    SoupMessage* message = soup_message_new("GET", (base + socket_path).c_str());
    soup_session_websocket_connect_async(
        session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Inspector*>(data);
          GError* error = nullptr;
          self->socket_ = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
          if (error != nullptr) {
            self->error_ = error->message;
            g_error_free(error);
          }
          self->connect_done_ = true;
        },
        this);
    g_object_unref(message);
    if (!wait([&] { return connect_done_; }, std::chrono::seconds(10)) || socket_ == nullptr) return false;
    connected_at_ = Clock::now();
    sent_ = 0;
    soup_websocket_connection_set_max_incoming_payload_size(socket_, 0);
    g_signal_connect(socket_, "message", G_CALLBACK(&Inspector::on_message), this);
    g_signal_connect(socket_, "closed", G_CALLBACK(&Inspector::on_closed), this);
    g_signal_connect(socket_, "error", G_CALLBACK(&Inspector::on_error), this);
    // Pages speak through a target of their own, announced on connecting.
    wait([&] { return !target_.empty(); }, std::chrono::seconds(3));
    return true;
  }

  // Sends one command and waits for its answer (the "result" or "error").
  std::optional<json> call(const std::string& method, json params = json::object(),
                           std::chrono::seconds timeout = std::chrono::seconds(30)) {
    if (lost()) return std::nullopt;
    int id = next_id_++;
    std::string inner = json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
    std::string text = target_.empty() ? inner
                                       : json{{"id", next_id_++},
                                              {"method", "Target.sendMessageToTarget"},
                                              {"params", {{"targetId", target_}, {"message", inner}}}}
                                             .dump();
    soup_websocket_connection_send_text(socket_, text.c_str());
    ++sent_;
    std::optional<json> answer;
    wait(
        [&] {
          auto it = std::find_if(answers_.begin(), answers_.end(), [&](const json& m) { return m.value("id", -1) == id; });
          if (it == answers_.end()) return false;
          answer = *it;
          answers_.erase(it);
          return true;
        },
        timeout);
    return answer;
  }

  // Evaluates `expression` in the page and awaits it when it is a promise;
  // its value, or none when it threw or did not answer.
  std::optional<json> evaluate(const std::string& expression, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    auto promise = call("Runtime.evaluate", {{"expression", "(async () => (" + expression + "))()"}}, timeout);
    if (!promise || !promise->contains("result")) return std::nullopt;
    std::string id = (*promise)["result"]["result"].value("objectId", "");
    if (id.empty()) return std::nullopt;
    auto answer = call("Runtime.awaitPromise", {{"promiseObjectId", id}, {"returnByValue", true}}, timeout);
    call("Runtime.releaseObject", {{"objectId", id}});
    if (!answer || !answer->contains("result")) return std::nullopt;
    const json& result = (*answer)["result"];
    if (result.value("wasThrown", false)) {
      std::fprintf(stderr, "footprint_bench: page threw: %s\n", result.dump().c_str());
      return std::nullopt;
    }
    return result["result"].value("value", json());
  }

  // A fresh connection to the same page after the last one was lost, tried
  // a few times, each one checked by an evaluation in the page.
  bool reconnect() {
    ++reconnects_;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
      if (socket_ != nullptr) {
        g_signal_handlers_disconnect_by_data(socket_, this);
        if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
          soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        }
        g_object_unref(socket_);
        socket_ = nullptr;
      }
      connect_done_ = closed_ = target_gone_ = false;
      close_code_ = 0;
      close_data_.clear();
      error_.clear();
      target_.clear();
      answers_.clear();
      if (!connect(base_, page_url_)) {
        reconnect_failure_ = "no connection to the page's inspector" + (error_.empty() ? "" : ": " + error_);
        continue;
      }
      if (evaluate("20 + 22", std::chrono::seconds(10)) == json(42)) return true;
      reconnect_failure_ = target_.empty() ? "connected, but the page announced no target"
                                           : "connected, but the page answered no evaluation";
    }
    return false;
  }
  const std::string& reconnect_failure() const { return reconnect_failure_; }
  int reconnects() const { return reconnects_; }

  // Whether the page can no longer be reached: the connection closed, or
  // the page's target went away. Every wait ends at once then.
  bool lost() const { return closed_ || target_gone_; }
  // What ended the connection, for the bench's failure line.
  std::string lost_reason() const {
    std::string why = closed_ ? fmt::format("the inspector connection closed (code {}{}{})", close_code_,
                                            close_data_.empty() ? "" : ": ", close_data_)
                              : "the page's inspector target went away";
    if (!error_.empty()) why += "; error: " + error_;
    if (!last_event_.empty()) why += "; last event: " + last_event_;
    why += fmt::format("; {} messages sent in {:.1f} s", sent_,
                       std::chrono::duration<double>(Clock::now() - connected_at_).count());
    return why;
  }

  // The page's JavaScript heap as the inspector's snapshot text.
  std::string heap_snapshot() {
    call("Heap.enable");
    call("Heap.gc");
    auto answer = call("Heap.snapshot", json::object(), std::chrono::seconds(120));
    if (!answer || !answer->contains("result")) return {};
    return (*answer)["result"].value("snapshotData", "");
  }

 private:
  std::string find_socket(const std::string& base, const std::string& page_url) {
    SoupMessage* message = soup_message_new("GET", (base + "/").c_str());
    GBytes* body = soup_session_send_and_read(session_, message, nullptr, nullptr);
    g_object_unref(message);
    if (body == nullptr) return {};
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    std::string html(data, size);
    g_bytes_unref(body);
    std::string marker = "<div class=\"targeturl\">" + page_url + "</div>";
    std::size_t at = html.find(marker);
    if (at == std::string::npos) return {};
    std::size_t begin = html.find("/socket/", at);
    std::size_t end = html.find("'", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    return html.substr(begin, end - begin);
  }

  template <class Done>
  bool wait(Done done, std::chrono::seconds timeout) {
    auto deadline = Clock::now() + timeout;
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = false;
    while (!(ok = done()) && !lost() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return ok;
  }

  static void on_closed(SoupWebsocketConnection* socket, gpointer data) {
    auto* self = static_cast<Inspector*>(data);
    self->closed_ = true;
    self->close_code_ = soup_websocket_connection_get_close_code(socket);
    const char* why = soup_websocket_connection_get_close_data(socket);
    self->close_data_ = why ? why : "";
  }

  static void on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
    static_cast<Inspector*>(data)->error_ = error && error->message ? error->message : "unknown";
  }

  static void on_message(SoupWebsocketConnection*, gint, GBytes* bytes, gpointer data) {
    auto* self = static_cast<Inspector*>(data);
    gsize size = 0;
    auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    json message = json::parse(std::string_view(text, size), nullptr, false);
    if (message.is_discarded()) return;
    std::string method = message.value("method", "");
    if (!method.empty() && method != "Target.dispatchMessageFromTarget") self->last_event_ = method;
    if (method == "Target.targetCreated") {
      self->target_ = message["params"]["targetInfo"].value("targetId", "");
    } else if (method == "Target.didCommitProvisionalTarget") {
      // The page moved to a new target (a new web process): follow it.
      if (message["params"].value("oldTargetId", "") == self->target_) {
        self->target_ = message["params"].value("newTargetId", self->target_);
      }
    } else if (method == "Target.targetDestroyed") {
      if (message["params"].value("targetId", "") == self->target_) self->target_gone_ = true;
    } else if (method == "Target.dispatchMessageFromTarget") {
      json inner = json::parse(message["params"].value("message", ""), nullptr, false);
      if (!inner.is_discarded() && inner.contains("id")) self->answers_.push_back(std::move(inner));
    } else if (message.contains("id") && self->target_.empty()) {
      self->answers_.push_back(std::move(message));
    }
  }

  SoupSession* session_;
  std::string base_, page_url_;
  int reconnects_ = 0;
  std::string reconnect_failure_;
  int sent_ = 0;
  Clock::time_point connected_at_{};
  SoupWebsocketConnection* socket_ = nullptr;
  bool connect_done_ = false;
  bool closed_ = false;
  bool target_gone_ = false;
  gushort close_code_ = 0;
  std::string close_data_;
  std::string error_;
  std::string last_event_;
  std::string target_;
  std::deque<json> answers_;
  int next_id_ = 1;
};

// ---- Captures ----------------------------------------------------------------------

std::string task_answer(int n) {
  json answer = {{"actions", {{{"type", "create_task"}, {"project", "Errands"}, {"title", fmt::format("Footprint task {}", n)}}}},
                 {"summary", fmt::format("Added Footprint task {}.", n)}};
  return vantu::testing::FakeModelGateway::chat_answer(answer.dump());
}

// Sends typed captures `first` to `last` from the dashboard, each through
// the page's own message handler, and waits up to 3 s for the dashboard to
// show its task's title. The desk's "Today" view lists no undated task, so
// what it finds is the capture's summary while the desk shows it: how many
// were seen paces the captures and tells nothing of what was lost.
// WebKit's inspector server now and then drops a connection while the page
// goes on: the page is reached again (a few times at most) and the captures
// go on with the next one, since a capture whose answer was lost may have
// been made. A page that cannot be reached again, or answers no capture,
// ends the captures with the reason in `failed`; every wait is bounded.
int run_captures(Inspector& page, vantu::testing::FakeModelGateway& gateway, int first, int last,
                 std::string& failed) {
  constexpr int kMostReconnects = 5;
  // The page's answer, or none; a lost page is reached again first.
  auto ask = [&](int n, const std::string& expression) -> std::optional<json> {
    auto answer = page.evaluate(expression);
    if (!page.lost()) return answer;
    std::string why = page.lost_reason();
    std::fprintf(stderr, "footprint_bench: at capture %d %s; reaching the page again\n", n, why.c_str());
    if (page.reconnects() >= kMostReconnects) {
      failed = fmt::format("at capture {}: {} ({} times)", n, why, page.reconnects() + 1);
    } else if (!page.reconnect()) {
      failed = fmt::format("at capture {}: {}, and it could not be reached again: {}", n, why,
                           page.reconnect_failure());
    }
    return std::nullopt;
  };
  int shown = 0;
  for (int n = first; n <= last && failed.empty(); ++n) {
    gateway.set_default({.status = 200, .body = task_answer(n)});
    std::string text = fmt::format("add footprint task {}", n);
    const int lost_before = page.reconnects();
    auto reply = ask(n, fmt::format(
        "window.webkit.messageHandlers.vantu.postMessage({{cmd: 'capture_text', args: {{text: {}}}}})"
        ".then(r => JSON.stringify(r))",
        json(text).dump()));
    if (!failed.empty()) break;
    if (page.reconnects() != lost_before) continue;
    if (!reply) {
      failed = fmt::format("capture {} got no answer from the dashboard within 60 s", n);
      break;
    }
    if (!reply->is_string() || reply->get<std::string>().find("\"err\"") != std::string::npos) {
      std::fprintf(stderr, "footprint_bench: capture %d answered %s\n", n, reply->dump().c_str());
    }
    auto seen = ask(n, fmt::format(
        "new Promise(done => {{ const until = Date.now() + 3000; (function look() {{"
        " if (document.body.innerText.includes({0})) done(true);"
        " else if (Date.now() > until) done(false); else setTimeout(look, 25); }})(); }})",
        json(fmt::format("Footprint task {}", n)).dump()));
    if (seen && seen->is_boolean() && seen->get<bool>()) ++shown;
  }
  return shown;
}

// ---- The run -----------------------------------------------------------------------

void prepare_folders() {
  char pattern[] = "/tmp/vantu-footprint-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die("no temporary folder");
  fs::path root = pattern;
  for (auto [variable, name] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                                {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
                                {"XDG_RUNTIME_DIR", "run"}}) {
    fs::create_directories(root / name);
    setenv(variable, (root / name).c_str(), 1);
  }
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("VANTU_FOOTPRINT_ROOT", root.c_str(), 1);
  // AI consent given, so a typed capture goes to the model at once.
  fs::path data = root / "data" / "com.pelorinworks.vantu";
  fs::create_directories(data);
  std::ofstream(data / "settings.json") << R"({"ai_consent_at": "2026-01-01T00:00:00Z"})";
}

// A throw-away keyring on this session bus holding the model key.
void prepare_keyring() {
  std::string unlock = fmt::format("printf {} | gnome-keyring-daemon --unlock --components=secrets >/dev/null",
                                   kKeyringPassword);
  if (std::system(unlock.c_str()) != 0) die("gnome-keyring-daemon did not start");
  // The daemon answers --unlock before it owns the Secret Service's name; a
  // client in that moment has the bus start a second daemon, one without the
  // password, whose prompt fails.
  const char* owned =
      "for i in $(seq 100); do gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && exit 0; "
      "sleep 0.1; done; exit 1";
  if (std::system(owned) != 0) die("the keyring daemon did not take the Secret Service's name within 10 s");
  const char* store =
      "printf test-key | timeout 10 secret-tool store --label='Vantu: openrouter' service com.pelorinworks.vantu account "
      "openrouter-api-key";
  if (std::system(store) != 0) die("secret-tool could not store the model key");
}

int inside(const Options& o) {
  prepare_folders();
  prepare_keyring();
  vantu::testing::FakeModelGateway gateway;
  setenv("VANTU_OPENROUTER_URL", gateway.base_url().c_str(), 1);
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

  fmt::print("vantu: {}\nfloor: {}\n\n", o.vantu.string(), o.floor.string());
  std::fflush(stdout);

  // A first start of each makes the folders, caches and store that a
  // day's later starts find.
  stop(start_floor(o).pid);
  stop(start_vantu(o).pid);

  std::vector<double> floor_starts, vantu_starts, widget_starts;
  for (int i = 0; i < o.runs; ++i) {
    Started f = start_floor(o);
    stop(f.pid);
    floor_starts.push_back(f.seconds);
    Started v = start_vantu(o);
    stop(v.pid);
    vantu_starts.push_back(v.seconds);
    widget_starts.push_back(v.widget_seconds);
  }

  auto settle = [&] { std::this_thread::sleep_for(std::chrono::seconds(o.settle_seconds)); };
  Started f = start_floor(o);
  settle();
  TreeMemory floor_idle = read_tree(f.pid);
  stop(f.pid);

  Started v = start_vantu(o);
  settle();
  TreeMemory vantu_idle = read_tree(v.pid);
  stop(v.pid);

  // The day's use, on a start whose inspector is on.
  setenv("WEBKIT_INSPECTOR_HTTP_SERVER", fmt::format("127.0.0.1:{}", kInspectorPort).c_str(), 1);
  Started used = start_vantu(o);
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  settle();
  TreeMemory before = read_tree(used.pid);
  Inspector page;
  if (!page.connect(fmt::format("http://127.0.0.1:{}", kInspectorPort), "vantu://localhost/")) {
    stop(used.pid);
    die("could not reach the dashboard's inspector");
  }
  auto nodes = [&] { return page.evaluate("document.getElementsByTagName('*').length").value_or(json()).dump(); };
  std::string nodes_before = nodes();
  auto began = Clock::now();
  // The tree's PSS along the way tells growth per capture from a first
  // capture's one-time cost.
  std::string curve;
  int shown = 0;
  for (int done = 0; done < o.captures;) {
    int next = std::min(o.captures, done < 10 ? 10 : done + 20);
    std::string failed;
    shown += run_captures(page, gateway, done + 1, next, failed);
    if (!failed.empty()) {
      stop(used.pid);
      die("the captures stopped " + failed);
    }
    done = next;
    curve += fmt::format("  {} {:+.1f}", done, read_tree(used.pid).pss_mib() - before.pss_mib());
  }
  double capture_seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::string nodes_after = nodes();
  settle();
  TreeMemory after = read_tree(used.pid);
  if (!o.snapshot.empty()) {
    std::ofstream(o.snapshot) << page.heap_snapshot();
    fmt::print("dashboard heap snapshot: {}\n", o.snapshot);
  }
  stop(used.pid);

  double floor_start = median(floor_starts), vantu_start = median(vantu_starts);
  fmt::print("start to page ready, {} alternating starts each (seconds)\n", o.runs);
  fmt::print("    floor            median {:.2f}  ({})\n", floor_start, list(floor_starts));
  fmt::print("    vantu dashboard  median {:.2f}  ({})\n", vantu_start, list(vantu_starts));
  fmt::print("    vantu widget     median {:.2f}  ({})\n\n", median(widget_starts), list(widget_starts));
  print_tree(fmt::format("floor idle after {} s", o.settle_seconds), floor_idle);
  print_tree(fmt::format("vantu idle after {} s", o.settle_seconds), vantu_idle);
  print_tree("vantu idle, inspector on", before);
  print_tree(fmt::format("vantu after {} captures", o.captures), after);
  fmt::print("    {} captures in {:.1f} s, {} shown by the dashboard; page elements {} before, {} after\n",
             o.captures, capture_seconds, shown, nodes_before, nodes_after);
  if (page.reconnects() > 0) {
    fmt::print("    the inspector's connection to the dashboard was lost and made again {} times\n", page.reconnects());
  }
  fmt::print("    PSS after so many captures, before the settle (MiB):{}\n\n", curve);

  double idle_ratio = vantu_idle.pss_mib() / floor_idle.pss_mib();
  double growth = after.pss_mib() - before.pss_mib();
  double start_ratio = vantu_start / floor_start;
  auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
  fmt::print("goal idle PSS      vantu/floor {:.2f}  (at most 1.20)   {}\n", idle_ratio, verdict(idle_ratio <= 1.2));
  fmt::print("goal day's use     growth {:+.1f} MiB PSS  (at most 30)  {}\n", growth, verdict(growth <= 30));
  fmt::print("goal start         vantu/floor {:.2f}  (at most 1.15)   {}\n", start_ratio, verdict(start_ratio <= 1.15));
  std::error_code ec;
  fs::remove_all(std::getenv("VANTU_FOOTPRINT_ROOT"), ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (!fs::exists(o.vantu)) die("no vantu at " + o.vantu.string());
  if (!fs::exists(o.floor)) die("no floor program at " + o.floor.string());
  if (std::getenv(kInsideVariable) == nullptr) {
    // A private display and session bus of its own, and no screen saver or
    // desktop of the user's in the figures.
    setenv(kInsideVariable, "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1920x1080x24"), const_cast<char*>("dbus-run-session"),
                            const_cast<char*>("--")};
    std::string self = fs::read_symlink("/proc/self/exe").string();
    args.push_back(self.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    die("cannot run xvfb-run");
  }
  return inside(o);
}
