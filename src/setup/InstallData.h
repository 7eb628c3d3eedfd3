// The product's installation: the install components of the main form as stored-form text.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/forms_reader.h"

namespace setup {

// The install component, path specifiers, file groups and files, shortcuts, registry
// components, translator and net location, with the build's folders and settings.
const vcl::TFormText& InstallDataForm();
// The dialog managers and dialog components of the installation.
const vcl::TFormText& InstallDialogsForm();

// FormText with Parts placed, in order, before its closing "end": how the main form's
// stored form takes in the installation's components.
std::string WithInstallComponents(std::string_view FormText, std::initializer_list<vcl::TFormText> Parts);

}  // namespace setup
