/*
 * Keeps the process's table of named services and opens conversations by calling the handler
 * stored under a name. The table starts with the Program Manager's service. Registering,
 * unregistering and connecting search it without regard to case, and registering replaces a match,
 * so a name has one entry at most.
 */
#include "platform/win/dde.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/progman_dde.h"

namespace win {
namespace {

struct Service {
  std::string name;
  DdeConnectHandler handler;
};

std::vector<Service> BuiltinServices() { return {{"PROGMAN", ConnectProgramManager}}; }

std::vector<Service>& Services() {
  static std::vector<Service> services = BuiltinServices();
  return services;
}

auto FindService(std::string_view name) {
  return std::ranges::find_if(Services(), [&](const Service& s) { return lstrcmpi(s.name, name) == 0; });
}

}  // namespace

void RegisterDdeService(std::string service, DdeConnectHandler handler) {
  if (auto it = FindService(service); it != Services().end()) {
    it->handler = std::move(handler);
    return;
  }
  Services().push_back({std::move(service), std::move(handler)});
}

void UnregisterDdeService(std::string_view service) {
  if (auto it = FindService(service); it != Services().end()) Services().erase(it);
}

std::unique_ptr<DdeConversation> DdeConnect(std::string_view service, std::string_view topic) {
  auto it = FindService(service);
  // Calling an empty std::function would throw, so a service registered without a handler refuses
  // like an unknown one.
  if (it == Services().end() || !it->handler) return nullptr;
  return it->handler(topic);
}

namespace testing {
void ResetDdeServices() { Services() = BuiltinServices(); }
}  // namespace testing

}  // namespace win
