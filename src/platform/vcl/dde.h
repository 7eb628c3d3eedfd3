// The class library's DDE client conversation component: a link to a service's topic, macros and requests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/vcl/classes.h"
#include "platform/win/dde.h"

namespace vcl {

enum class TDataMode { ddeAutomatic, ddeManual };

class TDdeClientConv : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TDdeClientConv(TComponent* AOwner);
  ~TDdeClientConv() override;

  TDataMode ConnectMode() const { return connectMode_; }
  void SetConnectMode(TDataMode Value) { connectMode_ = Value; }
  const std::string& DdeService() const { return service_; }
  const std::string& DdeTopic() const { return topic_; }
  bool Connected() const { return conversation_ != nullptr; }

  // Closes any open link and names the new one; in automatic mode it opens it too.
  bool SetLink(const std::string& Service, const std::string& Topic);
  // True when the service answers the topic (or the link is already open).
  bool OpenLink();
  void CloseLink();
  // Without WaitFlg the answer says only whether the command went out; with it,
  // whether the server carried it out. False without an open link.
  bool ExecuteMacro(const char* Cmd, bool WaitFlg);
  // The item's text; nothing without an open link or when the server has no such item.
  std::optional<std::string> RequestData(const std::string& Item);

 private:
  TDataMode connectMode_ = TDataMode::ddeAutomatic;
  std::string service_;
  std::string topic_;
  std::unique_ptr<win::DdeConversation> conversation_;
};

}  // namespace vcl
