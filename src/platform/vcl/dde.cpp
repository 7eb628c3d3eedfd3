/*
 * Keeps one DDE conversation at a time in an owning pointer, and a null pointer is the closed
 * state in which macros and requests fail at once. SetLink drops the old conversation before it
 * takes the new names, so after a failed open the names stay and OpenLink can try again.
 */
#include "platform/vcl/dde.h"

namespace vcl {

const TClassInfo& TDdeClientConv::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TDdeClientConv>("TDdeClientConv", &TComponent::StaticClass()).Creatable().Build();
  return info;
}

TDdeClientConv::TDdeClientConv(TComponent* AOwner) : TComponent(AOwner) {}

TDdeClientConv::~TDdeClientConv() = default;

bool TDdeClientConv::SetLink(const std::string& Service, const std::string& Topic) {
  CloseLink();
  service_ = Service;
  topic_ = Topic;
  // In manual mode true means just that the names were stored; nothing was connected.
  return connectMode_ == TDataMode::ddeManual || OpenLink();
}

bool TDdeClientConv::OpenLink() {
  if (conversation_) return true;
  if (service_.empty()) return false;
  conversation_ = win::DdeConnect(service_, topic_);
  return conversation_ != nullptr;
}

void TDdeClientConv::CloseLink() { conversation_.reset(); }

bool TDdeClientConv::ExecuteMacro(const char* Cmd, bool WaitFlg) {
  if (!conversation_ || !Cmd) return false;
  const win::DdeAck ack = conversation_->Execute(Cmd);
  return WaitFlg ? ack == win::DdeAck::Done : ack != win::DdeAck::NotSent;
}

std::optional<std::string> TDdeClientConv::RequestData(const std::string& Item) {
  if (!conversation_) return std::nullopt;
  return conversation_->Request(Item);
}

}  // namespace vcl
