// The replay tool: replays a stored capture, or given words, through the
// current prompt and rules without writing to the database, or creates a
// fresh database with --init-db.
#include <string>
#include <vector>

#include "app/replay/cli.h"

int main(int argc, char** argv) { return vantu::replay::main(std::vector<std::string>(argv + 1, argv + argc)); }
