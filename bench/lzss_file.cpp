// The packer and the expander over files, as the tools run them (PackFile, UnpackFile), in a
// process of their own: for timing whole processes against other programs
// (scripts/bench_processes.sh).
//
//   lzss_file pack INPUT OUTPUT      (progress dots and statistics on standard output)
//   lzss_file expand INPUT OUTPUT
//
// Names are DOS names of the current directory, or of the drives DOS_DRIVES gives. The exit
// code is the DOS code of a failed read or write, 0 when all went through.
#include <cstring>

#include "backup/pack_file.h"
#include "common/lzss_files.h"
#include "platform/runtime.h"
#include "screen/text.h"

int main(int argc, char** argv) {
  platform::Start(argc, argv);
  if (argc != 4) return 1;
  const Text input(argv[2]);
  const Text output(argv[3]);
  if (std::strcmp(argv[1], "pack") == 0) platform::Halt(PackFile(input, output).code);
  if (std::strcmp(argv[1], "expand") == 0) platform::Halt(UnpackFile(input, output));
  return 1;
}
