// Name lookup within a deadline. getaddrinfo has no timeout of its own: a resolver that does not
// answer holds it for as long as resolv.conf's attempts and timeouts add up to, or longer.
#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace tovu::https {

using Addresses = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// getaddrinfo's signature; tests stand in a resolver that never answers.
using LookupFunction = int (*)(const char* host, const char* service, const addrinfo* hints,
                               addrinfo** found);

enum class ResolveFailure { not_found, timed_out };

// The TCP addresses of `host` (any family this machine has an address of), or why there are none
// by `deadline`. The lookup runs on a thread of its own; when the deadline passes first, it is
// left to finish in the background and its answer is dropped.
tl::expected<Addresses, ResolveFailure> resolve(const std::string& host, int port,
                                                std::chrono::steady_clock::time_point deadline,
                                                LookupFunction lookup = &getaddrinfo);

}  // namespace tovu::https
