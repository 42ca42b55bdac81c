// The core's error record as its API reports it: a JSON-RPC error code, a
// stable kind word, a message and a hint for the user.
#pragma once

#include <string>

struct RpcError {
  int code = -32000;
  std::string kind;
  std::string message;
  std::string hint;

  friend bool operator==(const RpcError&, const RpcError&) = default;
};
