#pragma once
// The show-sync protocol's two method tables: what a client calls on its
// server, and what a server calls on its client. docs/show-sync-protocol.md
// describes both, their arguments and the update dictionaries.

#include "platform/rpc/rpc_methods.h"

namespace cdk::rpc {

// The version a client works with, and the one it tells its server.
inline constexpr double kServerVersionSupported = 2.0;
inline constexpr double kClientVersion = 1.0;
// The mDNS service type and domain servers announce.
inline constexpr const char* kServiceType = "_cdkls._tcp.";
inline constexpr const char* kServiceDomain = "local.";

// Served by the server, called by the client.
const MethodTable& serverMethods();
// Served by the client, called by the server.
const MethodTable& clientMethods();

}  // namespace cdk::rpc
