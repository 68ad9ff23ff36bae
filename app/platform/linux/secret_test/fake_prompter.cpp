// A stand-in for the desktop's keyring prompter, for tests that run their
// own gnome-keyring-daemon: it answers the daemon's prompts in order, each
// after a delay, as a user would (a password typed, or the prompt closed).
// It prints the bus name to hand to the daemon (GNOME_KEYRING_TEST_PROMPTER)
// and runs until its standard input closes.
//
// usage: fake_prompter DELAY_MS ANSWER...   ANSWER: password:TEXT | dismiss
#define GCR_API_SUBJECT_TO_CHANGE 1
#include <gcr/gcr-base.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DELAY_MS password:TEXT|dismiss...\n", argv[0]);
    return 2;
  }
  const char* name = gcr_mock_prompter_start();
  gcr_mock_prompter_set_delay_msec(static_cast<guint>(std::strtoul(argv[1], nullptr, 10)));
  for (int i = 2; i < argc; ++i) {
    std::string answer = argv[i];
    if (answer.rfind("password:", 0) == 0) {
      gcr_mock_prompter_expect_password_ok(answer.substr(9).c_str(), nullptr);
    } else if (answer == "dismiss") {
      gcr_mock_prompter_expect_password_cancel();
    } else {
      std::fprintf(stderr, "unknown answer %s\n", answer.c_str());
      return 2;
    }
  }
  std::printf("%s\n", name);
  std::fflush(stdout);
  // Answers run on the prompter's own thread; this one only waits.
  while (std::getchar() != EOF) {
  }
  gcr_mock_prompter_stop();
  return 0;
}
