// Names with the 8.3 name Wine gives each ("" for a name that is its own short name), as
// `wine cmd /c dir /a /x` shows them. Shared by the plain table test and the one that asks Wine.
#pragma once

#include <string>
#include <vector>

namespace sonabird::test {

struct ShortNameCase {
  const char* name;  // UTF-8, as the Linux file name
  const char* shortName;
};

inline const std::vector<ShortNameCase>& ShortNameCases() {
  static const std::vector<ShortNameCase> cases = {
      {"Program Files", "PROG~FBU"},
      {"Program Files (x86)", "PROG~5P2"},
      {"ProgramData", "PROG~BDQ"},
      {"Common Files", "COMM~CP1"},
      {"Microsoft Shared", "MICR~NEI"},
      {"Sonabird32.exe", "SONA~4SH.EXE"},
      {"Sonabird Alpha.exe", "SONA~P1J.EXE"},
      {"uninstall.exe", "UNIN~IQ1.EXE"},
      {"MiXeD CaSe NaMe.TxT", "MIXE~ONR.TXT"},
      // Valid 8.3 names keep themselves, in any case and with a tilde.
      {"UNINSTal.EXE", ""},
      {"readme.txt", ""},
      {"Quorvane", ""},
      {"PROGRA~1", ""},
      {"a", ""},
      // The extension: after the last dot that is neither first nor last, at most three.
      {"a.b.c.txt", "A_B_~BDV.TXT"},
      {"LongFileName.tar.gz", "LONG~FPK.GZ"},
      {"name.longextension", "NAME~P2X.LON"},
      {"12345678.1234", "1234~NUB.123"},
      {"x.", "X_~~~YLR"},
      {"x.y.", "X~~~~TXX.Y_"},
      {".hidden", "_HID~45N"},
      {".config.json", "_CON~VC1.JSO"},
      {"..dots", "_~~~~HJ0.DOT"},
      // Short stems are padded with tildes; what a DOS name cannot hold becomes "_".
      {"a b", "A_B~~GOE"},
      {"ab.c d", "AB~~~Y0Z.C_D"},
      {"semi;colon", "SEMI~Z04"},
      {"file+plus=eq.txt", "FILE~S1X.TXT"},
      {"tilde~name.txt", "TILD~1Z5.TXT"},
      // Beyond ASCII: "_" in the name, the hash over the name's UTF-16 folded to lower case.
      {"caf\u00e9", "CAF_~EZK"},
      {"\u00dcberweisung.doc", "_BER~LLE.DOC"},
      {"\u00c4rger mit \u00df.txt", "_RGE~VU0.TXT"},
      {"\u00c0\u00c9\u00ce long name.\u00ffz", "____~5SZ._Z"},
      {"emoji \U0001F3B5.mp3", "EMOJ~QWY.MP3"},
  };
  return cases;
}

}  // namespace sonabird::test
