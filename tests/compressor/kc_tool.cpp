// Drives the archive compressor from the command line for the checks written in Python.
//   kc_tool compress <archive> [--append] [--id N] <file>...
//   kc_tool list <archive> [--offset N]
//   kc_tool extract <archive> <folder> [--offset N] <name>...
//   kc_tool disks <archive> <folder> <capacity>   (volume N goes to <folder>/diskN)
// Paths are Linux paths; archive names are printed and taken as the engine keeps them.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/win/prefix.h"

namespace {

using compressor::TKtrnCompress;

std::string Win(const std::string& linuxPath) { return win::ToWindowsPath(linuxPath); }

int Compress(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  auto command = compressor::lzcOverwrite;
  int id = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--append") {
      command = compressor::lzcOnlyAdd;
    } else if (args[i] == "--id") {
      id = std::stoi(args.at(++i));
    } else {
      vcl::TStringList one{Win(args[i])};
      c.SetFilesToProcess(one);
      c.Compress(command, id++);
      command = compressor::lzcOnlyAdd;
    }
  }
  return 0;
}

int List(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  if (args.size() > 2 && args[1] == "--offset") c.Offset = std::stoi(args[2]);
  for (int i = 0; i < c.GetFileCount(); ++i) {
    const auto& h = c.Headers().GetFileHeaders(i);
    std::printf("%d\t%d\t%d\t%.10f\t%s\t%s\n", h.FileID, h.FileSize, h.CompressedSize, h.FileDate,
                h.FileVersion.c_str(), h.FileName.c_str());
  }
  return 0;
}

int Extract(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  c.ExtractDirectory = Win(args.at(1));
  vcl::TStringList names;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--offset")
      c.Offset = std::stoi(args.at(++i));
    else
      names.Add(args[i]);
  }
  c.SetFilesToProcess(names);
  c.Extract();
  return 0;
}

int Disks(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  const std::filesystem::path root = args.at(1);
  const auto capacity = std::stoull(args.at(2));
  const auto disk = [&](int n) {
    const auto folder = root / ("disk" + std::to_string(n));
    std::filesystem::create_directories(folder);
    win::testing::SetFolderQuota(Win(folder), capacity);
    return Win(folder);
  };
  c.OnNewDisk = [&](TKtrnCompress&, int n, std::string& path) { path = disk(n); };
  c.CopyToDisks(disk(1), "files.1");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kc_tool compress|list|extract|disks ...\n";
    return 2;
  }
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (verb == "compress") return Compress(args);
    if (verb == "list") return List(args);
    if (verb == "extract") return Extract(args);
    if (verb == "disks") return Disks(args);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "unknown verb " << verb << "\n";
  return 2;
}
