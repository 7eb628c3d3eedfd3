// The run-once entry by which a setup program finishes its installation after the restart
// (numbered when the name is taken). Standard C++ only: the uninstall program's Windows build
// reads it too.
#pragma once

namespace engine {

inline constexpr const char* ResumeRunOnceName = "KestrineUnfinished";

}  // namespace engine
