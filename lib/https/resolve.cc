#include "lib/https/resolve.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tovu::https {
namespace {

// What the lookup thread and the waiting caller share; whichever of them is last frees it (and
// an answer nobody waits for any more).
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  int status = EAI_FAIL;
  addrinfo* found = nullptr;
  ~Lookup() {
    if (found != nullptr) freeaddrinfo(found);
  }
};

}  // namespace

tl::expected<Addresses, ResolveFailure> resolve(const std::string& host, int port,
                                                std::chrono::steady_clock::time_point deadline,
                                                LookupFunction lookup) {
  auto shared = std::make_shared<Lookup>();
  try {
    std::thread([shared, lookup, host, service = std::to_string(port)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_ADDRCONFIG;
      addrinfo* found = nullptr;
      const int status = lookup(host.c_str(), service.c_str(), &hints, &found);
      const std::lock_guard lock(shared->mutex);
      shared->status = status;
      shared->found = status == 0 ? found : nullptr;
      shared->done = true;
      shared->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return tl::unexpected(ResolveFailure::not_found);  // no thread to be had: out of resources
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done_changed.wait_until(lock, deadline, [&] { return shared->done; })) {
    return tl::unexpected(ResolveFailure::timed_out);
  }
  if (shared->status != 0 || shared->found == nullptr) {
    return tl::unexpected(ResolveFailure::not_found);
  }
  return Addresses(std::exchange(shared->found, nullptr), &freeaddrinfo);
}

}  // namespace tovu::https
