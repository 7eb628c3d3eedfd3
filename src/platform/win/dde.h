// Dynamic data exchange between programs of the machine: services by name, conversations on a topic.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// What became of a command sent to a server.
enum class DdeAck {
  NotSent,   // the conversation could not take it (ended, busy)
  Rejected,  // the server got it and did not carry it out
  Done,
};

// The server's side of one conversation; it lives as long as the client holds it.
class DdeConversation {
 public:
  virtual ~DdeConversation() = default;
  virtual DdeAck Execute(std::string_view command) = 0;
  // The item's data as text; nothing when the server has no such item.
  virtual std::optional<std::string> Request(std::string_view item) = 0;
};

// Answers a connect on a topic with a conversation, or nullptr to refuse the topic.
using DdeConnectHandler = std::function<std::unique_ptr<DdeConversation>(std::string_view topic)>;

// Makes a service reachable by its name (matched without regard to case), replacing
// one of that name. The shell's "PROGMAN" service is there from the start.
void RegisterDdeService(std::string service, DdeConnectHandler handler);
void UnregisterDdeService(std::string_view service);
// nullptr when no service of that name answers the topic.
std::unique_ptr<DdeConversation> DdeConnect(std::string_view service, std::string_view topic);

namespace testing {
// Puts the services back as they are at the start.
void ResetDdeServices();
}  // namespace testing

}  // namespace win
