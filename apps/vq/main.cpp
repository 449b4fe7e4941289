// vq: runs one command line and exits 1 when it fails (the failure has been reported), else 0.
#include "cli/execute.h"
#include "platform/args.h"

int main(int argc, char** argv) {
  return vq::cli::Execute(vq::platform::ProgramArguments(argc, argv)).ok() ? 0 : 1;
}
