// The replay tool. Its command line grows with the replay run.
#include <cstdio>

int main() {
  std::fputs("usage: vantu_replay --init-db <path>\n", stderr);
  return 2;
}
