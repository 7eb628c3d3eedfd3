// Drives the archive compressor from the command line for the checks written in Python.
//   kc_tool compress <archive> [--append] [--id N] [--level none|fastest|default|max]
//                    [--list FILE] <file>...   (FILE: more files, one a line)
//   kc_tool list <archive> [--offset N]
//   kc_tool extract <archive> <folder> [--offset N] <name>...
//   kc_tool install <archive> <folder> <root>
//   kc_tool disks <archive> <folder> <capacity>   (volume N goes to <folder>/diskN)
// Paths are Linux paths; archive names are printed and taken as the engine keeps them.
// compress adds one file per call and install extracts one file per call through one
// compressor, as the install engine does; install puts each archived file at its path
// below <root> inside <folder>.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/win/prefix.h"

namespace {

using compressor::TKtrnCompress;

std::string Win(const std::string& linuxPath) { return win::ToWindowsPath(linuxPath); }

compressor::TCompressionLevel Level(const std::string& name) {
  const int level = compressor::CompressionLevelInfo().IndexOf("col" + name);
  if (level < 0) throw std::invalid_argument("unknown level " + name);
  return static_cast<compressor::TCompressionLevel>(level);
}

int Compress(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  auto command = compressor::lzcOverwrite;
  int id = 0;
  const auto add = [&](const std::string& file) {
    vcl::TStringList one{Win(file)};
    c.SetFilesToProcess(one);
    c.Compress(command, id++);
    command = compressor::lzcOnlyAdd;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--append") {
      command = compressor::lzcOnlyAdd;
    } else if (args[i] == "--id") {
      id = std::stoi(args.at(++i));
    } else if (args[i] == "--level") {
      c.CompressionLevel = Level(args.at(++i));
    } else if (args[i] == "--list") {
      std::ifstream list(args.at(++i));
      for (std::string line; std::getline(list, line);)
        if (!line.empty()) add(line);
    } else {
      add(args[i]);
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

int Install(std::vector<std::string> args) {
  TKtrnCompress c;
  c.SetCompressedFile(Win(args.at(0)));
  const std::filesystem::path folder = std::filesystem::absolute(args.at(1));
  const std::string root = Win(args.at(2)) + "\\";
  std::filesystem::path lastFolder;
  const int count = c.GetFileCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = c.Headers().GetFileHeaders(i).FileName;
    if (name.compare(0, root.size(), root) != 0) throw std::invalid_argument(name + " is not below " + root);
    std::string below = name.substr(root.size());
    std::replace(below.begin(), below.end(), '\\', '/');
    // The engine knows its folders as Windows paths; only the tool translates them.
    const std::filesystem::path to = (folder / below).parent_path();
    if (to != lastFolder) c.ExtractDirectory = Win(lastFolder = to);
    vcl::TStringList one{name};
    c.SetFilesToProcess(one);
    c.Extract();
  }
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
    std::cerr << "usage: kc_tool compress|list|extract|install|disks ...\n";
    return 2;
  }
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (verb == "compress") return Compress(args);
    if (verb == "list") return List(args);
    if (verb == "extract") return Extract(args);
    if (verb == "install") return Install(args);
    if (verb == "disks") return Disks(args);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "unknown verb " << verb << "\n";
  return 2;
}
