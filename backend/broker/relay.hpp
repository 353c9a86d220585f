#pragma once
// "Trelvik.Backend --mcp --socket PATH": the program an AI client starts as its MCP
// server. It takes the grant's token from TRELVIK_MCP_TOKEN, presents it on the
// running backend's broker socket and then carries the client's messages there and
// the answers back. Without a reachable broker, or once it is gone, it stays and
// answers every request with a JSON-RPC error that says why.
namespace trelvik::backend {

int run_mcp_relay(int argc, char** argv);

}  // namespace trelvik::backend
