// The AutoPlay player's keys that the setup program takes over for the product, each with
// the key that keeps what stood there before; the uninstall program reads them too, to give
// the player back. The names are part of the stored format, letter for letter.
#pragma once

namespace setup {

struct TAutoPlayBackup {
  const char* backup;
  const char* target;
};

inline constexpr TAutoPlayBackup kAutoPlayBackups[] = {
    {"cdafile\\DefaultIcon\\OrginalIcon", "cdafile\\DefaultIcon"},
    {"cdafile\\shell\\play\\command\\OrginalCommand", "cdafile\\shell\\play\\command\\"},
    {"AudioCD\\shell\\play\\command\\OrginalCommand", "AudioCD\\shell\\play\\command"},
};

}  // namespace setup
