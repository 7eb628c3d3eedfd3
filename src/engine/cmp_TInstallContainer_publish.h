// The install objects' stored properties, as templates: each published class picks
// the ones it publishes.
#pragma once

#include "engine/cmp_TInstallContainer.h"

namespace engine {

template <class T>
void PublishInclude(vcl::TClassBuilder<T>& b) {
  b.Boolean(
      "Include", [](const T& o) { return o.Include; }, [](T& o, bool v) { o.Include = v; }, true);
}
template <class T>
void PublishInstallTypes(vcl::TClassBuilder<T>& b) {
  b.Set("InstallTypes", InstallTypeInfo(), &T::InstallTypes, &T::SetInstallTypes,
        TInstallTypeSet{TInstallType::itAlways}.Bits());
}
template <class T>
void PublishDestDir(vcl::TClassBuilder<T>& b) {
  b.String(
      "DestDir", &T::DestDir, [](T& o, const std::string& v) { o.SetDestDir(v); }, std::string());
}
template <class T>
void PublishDestDirType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("DestDirType", &T::DestDirType,
                                             [](T& o, TCustomPathSpecifier* v) { o.SetDestDirType(v); });
}
template <class T>
void PublishContainer(vcl::TClassBuilder<T>& b) {
  b.template Component<TInstallContainer>("Container", &T::Container,
                                          [](T& o, TInstallContainer* v) { o.SetContainer(v); });
}
// Always stored: no default.
template <class T>
void PublishOrder(vcl::TClassBuilder<T>& b) {
  b.Integer(
      "Order", [](const T& o) { return o.Order; }, [](T& o, std::int32_t v) { o.SetOrder(v); });
}
// The file-related object's stored properties.
template <class T>
void PublishAddToArchive(vcl::TClassBuilder<T>& b) {
  b.Enum(
      "AddToArchive", LzhCommandInfo(), [](const T& o) { return o.AddToArchive; },
      [](T& o, compressor::TlzhCommand v) { o.AddToArchive = v; }, compressor::lzcOverwrite);
}
template <class T>
void PublishArchiveFile(vcl::TClassBuilder<T>& b) {
  b.String(
      "ArchiveFile", &T::ArchiveFile, [](T& o, const std::string& v) { o.SetArchiveFile(v); }, std::string());
}
template <class T>
void PublishArchiveFileType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("ArchiveFileType", &T::ArchiveFileType,
                                             [](T& o, TCustomPathSpecifier* v) { o.SetArchiveFileType(v); });
}
template <class T>
void PublishNet(vcl::TClassBuilder<T>& b, bool def) {
  b.Boolean(
      "Net", &T::Net, [](T& o, bool v) { o.SetNet(v); }, def);
}
template <class T>
void PublishNetLocation(vcl::TClassBuilder<T>& b) {
  b.ComponentOf("NetLocation", &NetLocationClass, &T::NetLocation,
                [](T& o, vcl::TComponent* v) { o.SetNetLocation(v); });
}
template <class T>
void PublishProcessEvents(vcl::TClassBuilder<T>& b) {
  b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
  b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
}

}  // namespace engine
