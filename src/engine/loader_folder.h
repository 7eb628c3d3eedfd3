// The names the loader program and the setup program share in the folder the loader
// unpacks the setup program into; this header needs nothing but the language.
#pragma once

namespace engine {

// The loader writes it into the folder it made; "-c" removes a folder only when it holds this file.
inline constexpr const char* LoaderFolderMarker = "sonabird-loader-folder";
// The setup program writes it there when its command after a restart names the program in
// that folder: the loader then leaves the folder to the resumed run's clean-up.
inline constexpr const char* LoaderResumeMark = "sonabird-resume-after-restart";

}  // namespace engine
