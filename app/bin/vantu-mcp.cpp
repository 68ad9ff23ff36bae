// The MCP server: a coding assistant starts it in a project's directory and
// speaks the Model Context Protocol with it over standard input and output.
#include "app/mcp/server.h"

int main() { return vantu::mcp::main(); }
