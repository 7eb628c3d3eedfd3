/*
 * Hands out the stored form texts of the installation and splices such texts into another form's
 * text, just ahead of its closing line.
 */
#include "setup/InstallData.h"

#include <stdexcept>

#include "setup/InstallData.dfm.h"
#include "setup/InstallDialogs.dfm.h"

namespace setup {

const vcl::TFormText& InstallDataForm() { return forms::InstallData; }
const vcl::TFormText& InstallDialogsForm() { return forms::InstallDialogs; }

std::string WithInstallComponents(std::string_view FormText, std::initializer_list<vcl::TFormText> Parts) {
  // The root's closing "end" is the last line with text, below the root's own line.
  const std::size_t last = FormText.find_last_not_of(" \t\r\n");
  // For "object A\nend\n" last is 11 and lineBreak 8, so the head keeps 9 characters. Blank text
  // or a single line gives npos and is refused.
  const std::size_t lineBreak = last == std::string_view::npos ? last : FormText.rfind('\n', last);
  if (lineBreak == std::string_view::npos ||
      FormText.substr(lineBreak + 1, last - lineBreak).find_first_not_of(" \t") != last - lineBreak - 3 ||
      FormText.substr(last - 2, 3) != "end")
    throw std::invalid_argument("the form text does not close with a line \"end\"");
  std::string text(FormText.substr(0, lineBreak + 1));
  for (const auto& part : Parts) {
    text += part.text;
    // Keeps the next part, or the closing "end", on a line of its own.
    if (!part.text.empty() && part.text.back() != '\n') text += '\n';
  }
  text += FormText.substr(lineBreak + 1);
  return text;
}

}  // namespace setup
