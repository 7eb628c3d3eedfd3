#include "engine/engine_Startup.h"

#include <cstddef>
#include <span>

#include "compressor/cmp_TKtrnCompress.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_NetLocationLink.h"
#include "foundation/cmp_TTranslateControls.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/cmp_TVersion.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/classes.h"

namespace engine {
namespace {

// The component classes that stored forms may name.
std::span<const vcl::TClassInfo* const> EngineClasses() {
  static const vcl::TClassInfo* const classes[] = {
      &foundation::TVersionResource::StaticClass(),
      &compressor::TKtrnCompress::StaticClass(),
      &foundation::TTranslator::StaticClass(),
      &foundation::TTranslateLabel::StaticClass(),
      &foundation::TTranslateBitBtn::StaticClass(),
      &TInstallFileGroup::StaticClass(),
      &TInstall::StaticClass(),
      &TInstallFile::StaticClass(),
  };
  return classes;
}

void RegisterEngineClasses() {
  for (const vcl::TClassInfo* info : EngineClasses()) vcl::RegisterClass(*info);
  vcl::RegisterClass(TPathSpecifier::StaticClass());
  for (const vcl::TClassInfo* info : StandardSpecifierClasses()) vcl::RegisterClass(*info);
}

void UnregisterEngineClasses() {
  for (const vcl::TClassInfo* info : StandardSpecifierClasses()) vcl::UnregisterClass(*info);
  vcl::UnregisterClass(TPathSpecifier::StaticClass());
  for (const vcl::TClassInfo* info : EngineClasses()) vcl::UnregisterClass(*info);
}

void LinkNetLocations() { InstallContainerUnit().NetLocationLink = &NetInstallLocationLink(); }
void UnlinkNetLocations() { InstallContainerUnit().NetLocationLink = nullptr; }

// Made now, so that it reads the running program's own version resource at once.
void StartSharedVersionResource() { foundation::SharedVersionResource(); }

// Each unit that keeps process-wide objects has its step here, in start-up order.
constexpr TStartStep kSteps[] = {
    {RegisterEngineClasses, UnregisterEngineClasses},
    // Net-location list, ActiveNetLocation, DefaultNetLocation, the net abort flag cleared.
    {netlocation::StartNetLocationUnit, netlocation::StopNetLocationUnit},
    // Container and install-file lists, engine forms, failed registrations, GlobalCompressor.
    {StartInstallContainerUnit, StopInstallContainerUnit},
    {LinkNetLocations, UnlinkNetLocations},
    {StartSharedVersionResource, foundation::ResetSharedVersionResource},
    // Path-specifier lists; new install objects' forms get the standard specifiers.
    {StartPathSpecifierUnit, StopPathSpecifierUnit},
};

bool started = false;

}  // namespace

void StartSteps(std::span<const TStartStep> Steps) {
  std::size_t done = 0;
  try {
    for (; done < Steps.size(); ++done) Steps[done].start();
  } catch (...) {
    StopSteps(Steps.first(done));
    throw;
  }
}

void StopSteps(std::span<const TStartStep> Steps) {
  for (auto step = Steps.rbegin(); step != Steps.rend(); ++step) step->stop();
}

void StartEngine() {
  if (started) throw vcl::Exception("The install engine is already started");
  StartSteps(kSteps);
  started = true;
}

void StopEngine() {
  if (!started) return;
  started = false;
  StopSteps(kSteps);
}

}  // namespace engine
