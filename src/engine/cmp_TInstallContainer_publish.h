// The install objects' stored properties, as templates: each published class picks
// the ones it publishes.
#pragma once

#include "engine/cmp_TInstallContainer.h"

namespace engine {

// Each template here hands one stored property of a class T to its class builder: the stored name,
// the member or getter and setter behind it, and mostly a default. A class publishes a property by
// calling the matching template with its own builder, so T needs just the members named in the
// templates it calls.
template <class T>
void PublishInclude(vcl::TClassBuilder<T>& b) {
  b.Field("Include", &T::Include, true);
}
template <class T>
void PublishInstallTypes(vcl::TClassBuilder<T>& b) {
  // The default is given as the bits of a set holding itAlways alone, not as an empty set.
  b.Set("InstallTypes", InstallTypeInfo(), &T::InstallTypes, &T::SetInstallTypes,
        TInstallTypeSet{TInstallType::itAlways}.Bits());
}
template <class T>
void PublishDestDir(vcl::TClassBuilder<T>& b) {
  b.String("DestDir", &T::DestDir, &T::SetDestDir, std::string());
}
template <class T>
void PublishDestDirType(vcl::TClassBuilder<T>& b) {
  // The word template is required because b depends on T; without it the < would parse as
  // less-than.
  b.template Component<TCustomPathSpecifier>("DestDirType", &T::DestDirType, &T::SetDestDirType);
}
template <class T>
void PublishContainer(vcl::TClassBuilder<T>& b) {
  b.template Component<TInstallContainer>("Container", &T::Container, &T::SetContainer);
}
// Always stored: no default.
template <class T>
void PublishOrder(vcl::TClassBuilder<T>& b) {
  b.Integer("Order", &T::Order, &T::SetOrder);
}
// The file-related object's stored properties.
template <class T>
void PublishAddToArchive(vcl::TClassBuilder<T>& b) {
  b.Field("AddToArchive", LzhCommandInfo(), &T::AddToArchive, compressor::lzcOverwrite);
}
template <class T>
void PublishArchiveFile(vcl::TClassBuilder<T>& b) {
  b.String("ArchiveFile", &T::ArchiveFile, &T::SetArchiveFile, std::string());
}
template <class T>
void PublishArchiveFileType(vcl::TClassBuilder<T>& b) {
  b.template Component<TCustomPathSpecifier>("ArchiveFileType", &T::ArchiveFileType, &T::SetArchiveFileType);
}
template <class T>
void PublishNet(vcl::TClassBuilder<T>& b, bool def) {
  // The default comes from the caller, so classes can differ in it.
  b.Boolean("Net", &T::Net, &T::SetNet, def);
}
template <class T>
void PublishNetLocation(vcl::TClassBuilder<T>& b) {
  b.ComponentOf("NetLocation", &NetLocationClass, &T::NetLocation, &T::SetNetLocation);
}
template <class T>
void PublishProcessEvents(vcl::TClassBuilder<T>& b) {
  // For an inherited field, &T::OnBeforeProcess has the base class's member pointer type; the cast
  // makes it a member pointer of T.
  b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
  b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
}

}  // namespace engine
